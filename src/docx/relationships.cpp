/*
 * Writes relationships as XML straight into a streamed part, which compresses the text as it
 * grows. The start is written on construction and each add appends one complete element. The end
 * tag is supplied only when the part is read out, so reading it does not finish the list and more
 * can be added afterwards.
 */
#include "docx/relationships.h"

#include "docx/xml_text.h"

namespace tavrin::docx {
namespace {

constexpr std::string_view kStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
constexpr std::string_view kEnd = "</Relationships>";

}  // namespace

RelationshipList::RelationshipList() { part_.text() += kStart; }

RelationshipList::RelationshipList(const std::vector<Relationship>& relationships)
    : RelationshipList() {
  // Going through add counts the given relationships in size() as well.
  for (const Relationship& r : relationships) add(r.id, r.type, r.target, r.targetMode);
}

// Few distinct values, each met again and again: looked up as given, escaped only the first time.
void RelationshipList::appendShared(std::string& out, std::string_view text) {
  // A linear search over entries that are never dropped, so it suits values that repeat, not ids
  // or targets.
  for (const Shared& known : shared_) {
    if (known.raw == text) {
      out += known.escaped;
      return;
    }
  }
  Shared added{std::string(text), {}};
  appendEscaped(added.escaped, text);
  out += added.escaped;
  shared_.push_back(std::move(added));
}

// Ids are not checked for duplicates; the caller must keep them unique.
void RelationshipList::add(std::string_view id, std::string_view type, std::string_view target,
                           std::string_view targetMode) {
  std::string& out = part_.text();
  out += "<Relationship Id=\"";
  appendEscaped(out, id);
  out += "\" Type=\"";
  appendShared(out, type);
  out += "\" Target=\"";
  appendEscaped(out, target);
  if (!targetMode.empty()) {
    out += "\" TargetMode=\"";
    appendShared(out, targetMode);
  }
  out += "\"></Relationship>";
  ++size_;
  // Comes last because it may remove text from the front of the buffer. A compression error is
  // kept by the part and reported by compressed().
  part_.compressStretches();
}

std::string RelationshipList::xml() const { return part_.uncompressed() + std::string(kEnd); }

// The result refers to finalStretch, which must live as long as the result is used.
Result<DeflatedContent> RelationshipList::compressed(std::string& finalStretch) {
  return part_.close(kEnd, finalStretch);
}

}  // namespace tavrin::docx
