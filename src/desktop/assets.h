// Files compiled into the program: the page, the editor it embeds and the application icon.
#pragma once

#include <string_view>

namespace tavrin::desktop {

// A file of the page or of its editor by its address path ("/index.html", "/js/main.mjs",
// "/vendor/codemirror/lib/codemirror.js"); empty when there is no such file.
std::string_view pageFile(std::string_view path);
// The 1024 x 1024 RGBA application icon (PNG).
std::string_view appIconPng();

}  // namespace tavrin::desktop
