// Link reference definitions: "[label]: destination "title"" lines, collected while the blocks
// are parsed and looked up by the inline parser, so a link may come before its definition.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tavrin::markdown {

struct LinkReference {
  std::string destination;
  std::string title;
};

// Labels match without regard to letter case; white space inside a label counts as written.
std::string normaliseLabel(std::string_view label);

class ReferenceMap {
 public:
  // A later definition of the same label replaces an earlier one.
  void define(std::string_view label, LinkReference ref);
  const LinkReference* find(std::string_view label) const;

 private:
  std::unordered_map<std::string, LinkReference> refs_;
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
