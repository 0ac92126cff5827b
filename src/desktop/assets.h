// Files compiled into the program: the page and the application icon.
#pragma once

#include <string_view>

namespace tavrin::desktop {

// The page served at the root of the app origin.
std::string_view pageHtml();
// The 1024 x 1024 RGBA application icon (PNG).
std::string_view appIconPng();

}  // namespace tavrin::desktop
