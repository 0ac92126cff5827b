// Character references: the named ones of HTML, and decoding of named and numeric references in
// text that leaves the document as an address or a class name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::markdown {

// The text a named reference stands for ("copy" gives "©"); the name is without "&" and ";".
std::optional<std::string_view> namedEntity(std::string_view name);

// Length of the named reference ("&copy;") that starts `s`, or 0 when `s` does not start with
// one.
size_t namedEntityLength(std::string_view s);

// Replaces every named or numeric reference by the character it stands for.
std::string decodeEntities(std::string_view s);

}  // namespace tavrin::markdown
