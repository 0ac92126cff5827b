// HTML escaping of text and attribute values: & < > and " become character references.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::markdown {

// Escapes every & < > and ".
void appendEscaped(std::string& out, std::string_view text);

// The same, except that an "&" starting a named character reference ("&copy;") stays, so the
// reference reaches the reader of the HTML as written.
void appendEscapedKeepingEntities(std::string& out, std::string_view text);

}  // namespace tavrin::markdown
