/*
 * Turns the outcomes of the service's parts into records the page can read, where a failed save,
 * take or drop becomes ok false with a message. Left drafts go through a cycle: they are listed
 * without text, one is taken with its text, and it is dropped in a separate call, since taking
 * leaves the file in place.
 */
#include "desktop/service.h"

#include "desktop/update.h"

namespace tavrin::desktop {

TextResult TextResult::success(std::string value, std::vector<std::string> paths) {
  return {true, "", std::move(value), std::move(paths)};
}

TextResult TextResult::failure(std::string message, std::vector<std::string> paths) {
  return {false, std::move(message), "", std::move(paths)};
}

TextResult TextResult::from(const Result<std::string>& value) {
  return value ? success(*value) : failure(value.error().message());
}

// On failure the given value is discarded, so the record carries either a value or an error
// message.
TextResult TextResult::from(const Status& status, std::string value) {
  return status ? success(std::move(value)) : failure(status.error().message());
}

OrderedJson toJson(const TextResult& r) {
  OrderedJson j = OrderedJson::object();
  j["ok"] = r.ok;
  j["error"] = r.error;
  j["value"] = r.value;
  j["paths"] = r.paths;
  return j;
}

OrderedJson AppService::CheckUpdate() { return engine::toJson(checkUpdateForPage()); }

// The page calls Quit once the user saved or discarded the edits, so the kept text goes too.
void AppService::Quit() {
  drafts_.discard();
  if (ctx_.shell != nullptr) ctx_.shell->quit();
}

void AppService::About() {
  if (ctx_.shell != nullptr) ctx_.shell->about();
}

TextResult AppService::SaveDraft(const std::string& path, const std::string& text) {
  return TextResult::from(drafts_.save(path, text));
}

TextResult AppService::SaveDraftOfPreview(const std::string& path, uint64_t revision) {
  // With a stale revision nothing is written, and the window's previous draft stays as it was.
  auto text = preview_.TextOf(revision);
  if (!text)
    return TextResult::failure("the preview has moved on since revision " +
                               std::to_string(revision));
  return SaveDraft(path, *text);
}

OrderedJson AppService::LeftDrafts() const {
  // Starting from array() makes an empty list come out as [] rather than null.
  OrderedJson list = OrderedJson::array();
  for (const Draft& d : drafts_.leftBehind()) {
    OrderedJson item;
    item["id"] = d.id;
    item["path"] = d.path;
    item["savedAt"] = d.savedAt;
    list.push_back(std::move(item));
  }
  return list;
}

OrderedJson AppService::TakeDraft(const std::string& id) const {
  OrderedJson out;
  auto draft = drafts_.take(id);
  out["ok"] = draft.has_value();
  // error is present only on failure, and path, text and savedAt only on success, so ok has to be
  // read first.
  if (!draft) {
    out["error"] = draft.error().message();
    return out;
  }
  out["path"] = draft->path;
  out["text"] = draft->text;
  out["savedAt"] = draft->savedAt;
  return out;
}

// Refused while the draft's window still runs, this window's own draft included.
TextResult AppService::DropDraft(const std::string& id) {
  return TextResult::from(drafts_.drop(id));
}

}  // namespace tavrin::desktop
