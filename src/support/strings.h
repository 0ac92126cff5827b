// Small text helpers shared by every module.
#pragma once

#include <string>
#include <string_view>

namespace tavrin {

// Removes leading and trailing white space (ASCII and Unicode spaces as Go's strings.TrimSpace).
std::string_view trimSpace(std::string_view s);
// ASCII lower case; other bytes unchanged.
std::string asciiLower(std::string_view s);
// Full Unicode lower case of UTF-8 text (for names compared without regard to case).
std::string unicodeLower(std::string_view s);
bool hasPrefix(std::string_view s, std::string_view prefix);
bool hasSuffix(std::string_view s, std::string_view suffix);
// Replaces every occurrence of from by to in one pass.
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);

// The text for a message, in double quotes with backslash escapes for quotes, backslashes and
// non-printable characters (format characters, private use and non-ASCII spaces included, as
// \u200b); invalid UTF-8 bytes as \x.. escapes.
std::string quotedWithEscapes(std::string_view s);

// Decodes one UTF-8 sequence at s[i]; returns the code point and advances i.
// Invalid bytes decode as U+FFFD and advance by one.
char32_t decodeUtf8(std::string_view s, size_t& i);
void appendUtf8(std::string& out, char32_t cp);

}  // namespace tavrin
