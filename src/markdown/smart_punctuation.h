// Smart punctuation for text: curly quotes, en and em dashes in the LaTeX manner, ellipses,
// (c) (r) (tm) and fractions, all written as named character references. It works on text that
// is already HTML-escaped (a straight double quote arrives as "&quot;"), one text node at a
// time; code and raw HTML never pass through here.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::markdown {

// Whether a quote is open. Only consulted where the characters around a quote do not tell
// (a quote between two spaces, or between two punctuation marks), and kept for the whole
// document.
struct SmartState {
  bool inDoubleQuote = false;
  bool inSingleQuote = false;
};

// Appends `escaped` with smart punctuation. A quote at the start of the text has no character
// before it, so it is judged by what follows.
void appendSmart(std::string& out, std::string_view escaped, SmartState& state);

}  // namespace tavrin::markdown
