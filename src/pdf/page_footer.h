// The footer that numbers the printed pages: "3 / 12", centred, in a muted colour.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::convert {

// The browser's footer template for page numbers, set in `fontFamily` (a CSS font-family list;
// empty: a plain sans-serif).
std::string pageNumberFooter(std::string_view fontFamily);

}  // namespace tavrin::convert
