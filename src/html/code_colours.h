// Coloured code: on the print page a code block's tokens as spans with a class per kind, and
// the stylesheet that gives the classes their colours; in pasted HTML, which keeps no classes,
// spans with the colours inline.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::convert {

// Appends the escaped code with its tokens wrapped in <span class="tk-…">; false, with nothing
// appended, when the language is unknown or the code too large to colour.
bool appendColouredCode(std::string& out, std::string_view language, std::string_view code);

// The same with <span style="color:#…"> in the light-background colours, for code on the
// copy's and preview's light code background.
bool appendInlineColouredCode(std::string& out, std::string_view language, std::string_view code);

// The classes' colours, for code on a dark background or, when `lightCode`, on a light one.
std::string_view codeColoursCSS(bool lightCode);

}  // namespace tavrin::convert
