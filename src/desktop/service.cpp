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

void AppService::Quit() {
  if (ctx_.shell != nullptr) ctx_.shell->quit();
}

void AppService::About() {
  if (ctx_.shell != nullptr) ctx_.shell->about();
}

}  // namespace tavrin::desktop
