#include "docx/relationships.h"

#include <algorithm>
#include <cstring>

#include "docx/xml_text.h"

namespace tavrin::docx {
namespace {

constexpr std::string_view kStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
constexpr std::string_view kEnd = "</Relationships>";
constexpr std::string_view kId = "<Relationship Id=\"";
constexpr std::string_view kType = "\" Type=\"";
constexpr std::string_view kTarget = "\" Target=\"";
constexpr std::string_view kTargetMode = "\" TargetMode=\"";
constexpr std::string_view kClose = "\"></Relationship>";

char* put(char* at, std::string_view text) {
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

}  // namespace

RelationshipList::RelationshipList() : texts_(std::make_unique<Arena>()) {}

RelationshipList::RelationshipList(const std::vector<Relationship>& relationships)
    : RelationshipList() {
  for (const Relationship& r : relationships) add(r.id, r.type, r.target, r.targetMode);
}

std::string_view RelationshipList::escaped(std::string_view text) {
  scratch_.clear();
  appendEscaped(scratch_, text);
  return texts_->copy(scratch_);
}

// Few distinct values, each met again and again: looked up as given, escaped only the first time.
std::string_view RelationshipList::shared(std::string_view text) {
  for (const Shared& known : shared_) {
    if (known.raw == text) return known.escaped;
  }
  std::string_view raw = texts_->copy(text);
  shared_.push_back({raw, escaped(text)});
  return shared_.back().escaped;
}

std::string_view RelationshipList::add(std::string_view id, std::string_view type,
                                       std::string_view target, std::string_view targetMode) {
  Entry* entry = texts_->make<Entry>();
  entry->id = escaped(id);
  entry->type = shared(type);
  entry->target = escaped(target);
  entry->targetMode = targetMode.empty() ? std::string_view() : shared(targetMode);
  entries_.push(entry);
  return entry->id;
}

size_t RelationshipList::xmlSize() const {
  size_t size = kStart.size() + kEnd.size();
  for (const Entry* e : entries_) {
    size += kId.size() + e->id.size() + kType.size() + e->type.size() + kTarget.size() +
            e->target.size() + kClose.size();
    if (!e->targetMode.empty()) size += kTargetMode.size() + e->targetMode.size();
  }
  return size;
}

void RelationshipList::appendXml(std::string& out) const {
  const size_t from = out.size();
  const size_t size = xmlSize();
  // Only the room is reserved here: a caller that made room beforehand keeps its buffer.
  if (out.capacity() < from + size) out.reserve(from + size);
  out.resize_and_overwrite(from + size, [&](char* buffer, size_t) {
    char* at = put(buffer + from, kStart);
    for (const Entry* e : entries_) {
      at = put(at, kId);
      at = put(at, e->id);
      at = put(at, kType);
      at = put(at, e->type);
      at = put(at, kTarget);
      at = put(at, e->target);
      if (!e->targetMode.empty()) {
        at = put(at, kTargetMode);
        at = put(at, e->targetMode);
      }
      at = put(at, kClose);
    }
    at = put(at, kEnd);
    return from + size;
  });
}

}  // namespace tavrin::docx
