// Link reference definitions: "[label]: destination "title"" lines, collected while the blocks
// are parsed and looked up by the inline parser, so a link may come before its definition.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "markdown/label_hash.h"

namespace tavrin::markdown {

struct LinkReference {
  std::string destination;
  std::string title;
};

// Labels match without regard to letter case; white space inside a label counts as written.
std::string normaliseLabel(std::string_view label);

// The lower case of one character as normaliseLabel makes it.
char32_t lowerLabelLetter(char32_t c);

class ReferenceMap {
 public:
  // A later definition of the same label replaces an earlier one.
  void define(std::string_view label, LinkReference ref);
  const LinkReference* find(std::string_view label) const;
  bool empty() const { return refs_.empty(); }
  // False when no defined label has this hash (of its normalised form): then no label that
  // hashes so is defined, and find() need not be asked.
  bool mayDefine(LabelHash normalised) const { return hashes_.contains(normalised.value); }

 private:
  std::unordered_map<std::string, LinkReference> refs_;
  std::unordered_set<std::uint64_t> hashes_;
};

struct ParsedDefinition {
  std::string label;
  LinkReference ref;  // as written: backslashes and character references still in place
  size_t length;      // of the definition in the text, up to the line end of its last line
};

// Parses a reference definition at the start of `text`, which runs on to the end of the
// document: "[label]: destination" with the destination on the same or the next line, and an
// optional title in quotes or parentheses at the end of its line or alone on the line after.
std::optional<ParsedDefinition> parseReferenceDefinition(std::string_view text);

}  // namespace tavrin::markdown
