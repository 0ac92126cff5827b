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
  // A later definition of the same label replaces an earlier one, as in classic Markdown.
  void define(std::string_view label, LinkReference ref);
  const LinkReference* find(std::string_view label) const;
  // Attaches a title given on the line after the definition.
  void setTitle(std::string_view label, std::string title);

 private:
  std::unordered_map<std::string, LinkReference> refs_;
};

struct ParsedDefinition {
  std::string label;
  LinkReference ref;
  bool hasTitle = false;
};

// Parses one line (without its line end) as a reference definition.
std::optional<ParsedDefinition> parseReferenceDefinition(std::string_view line);

// Parses a line that holds only a quoted or parenthesised title.
std::optional<std::string> parseTitleLine(std::string_view line);

// Removes backslash escapes from a destination or title.
std::string unescapeBackslashes(std::string_view s);

}  // namespace tavrin::markdown
