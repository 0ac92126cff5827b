// XML text for the parts the package writer produces.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::docx {

// Appends text escaped for element content and attribute values alike: & < > " ' as references,
// tab, line feed and carriage return as character references (so they survive attribute-value
// normalisation and never turn into markup), and every character XML does not allow (other
// control characters, U+FFFE, U+FFFF, invalid UTF-8) as U+FFFD.
void appendEscaped(std::string& out, std::string_view text);
std::string escapeXml(std::string_view text);

// True when the text has white space at either end, so a w:t needs xml:space="preserve".
bool needsSpacePreserve(std::string_view text);

}  // namespace tavrin::docx
