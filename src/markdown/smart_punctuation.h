// Smart punctuation for text: curly quotes, en and em dashes in the LaTeX manner, ellipses,
// (c) (r) (tm) and fractions, all written as named character references. The rest of the text
// is HTML-escaped. Code and raw HTML never pass through here.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::markdown {

// Carries what came before across the text pieces of one block, so a quote after emphasis or a
// link still knows whether it opens or closes.
struct SmartState {
  char previous = 0;        // last source character written, 0 at the start of a block
  bool openedQuote = false; // that character was an opening quote
};

// `next` is the first character after `text` within the block: a letter stand-in for a
// following element, '\n' at the end of the block or before a line break.
void appendSmart(std::string& out, std::string_view text, char next, SmartState& state);

}  // namespace tavrin::markdown
