// Style presets: named typographic choices shared by the Word writer (fonts, heading colour)
// and the print page (extra CSS). Presets are plain values; lookups return fresh copies.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrin::convert {

struct StylePreset {
  std::string Name;
  std::string Label;
  std::string BodyFont;  // empty: runs carry no font and the theme fonts apply
  std::string CodeFont;
  std::string HeadingColor;  // six hex digits; empty: the heading style's own colour
  std::string PrintCSS;      // appended after the print page's built-in stylesheet
  // Set by an export that asks for coloured code (no preset does): the Word writer then colours
  // fenced code with a known language.
  bool ColourCode = false;
};

StylePreset DefaultStyle();
StylePreset AcademicStyle();
StylePreset CompactStyle();
StylePreset BusinessStyle();
StylePreset GitHubStyle();

// The presets' names, in the order the page offers them.
std::vector<std::string> StyleNames();

// Trims and lower-cases the name; unknown and empty names give the default preset.
StylePreset StyleByName(std::string_view name);

}  // namespace tavrin::convert
