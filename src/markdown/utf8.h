// UTF-8 repair for output: text that leaves the module as HTML is valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::markdown {

// Replaces each maximal invalid sequence (a stray continuation byte, a truncated or overlong
// sequence, a surrogate, a code point past U+10FFFF) by U+FFFD. Valid text comes back unchanged.
std::string validUtf8(std::string text);

// Whether validUtf8 would leave `text` as it is.
bool isValidUtf8(std::string_view text);

}  // namespace tavrin::markdown
