/*
 * Builds the style presets and finds them by name. Each preset function returns a new value, so a
 * caller can change its copy without touching the others. A preset describes its look twice, as
 * font and colour fields and as CSS, and nothing derives one from the other: a changed font or
 * heading colour has to be edited in both places.
 */
#include "styles/styles.h"

#include "support/strings.h"

namespace tavrin::convert {

// The values are positional and follow the field order of StylePreset. Most fields are strings, so
// reordering them would still compile and silently swap values here and in the other presets.
// ColourCode is left out and stays false.
StylePreset DefaultStyle() { return {"default", "Default", "", "Consolas", "", ""}; }

StylePreset AcademicStyle() {
  return {"academic",
          "Academic",
          "Georgia",
          "Consolas",
          "1F2937",
          "body{font-family:Georgia,'Iowan Old Style','Palatino Linotype',serif;font-size:12pt;"
          "line-height:1.65}\n"
          "h1,h2,h3,h4,h5,h6{font-family:Georgia,serif;font-weight:700}"};
}

StylePreset CompactStyle() {
  return {"compact",
          "Compact",
          "Calibri",
          "Consolas",
          "",
          "body{font-size:10pt;line-height:1.4;padding:24pt 28pt}\n"
          "h1{font-size:16pt}h2{font-size:13pt}h3{font-size:11.5pt}\n"
          "p,ul,ol{margin:0.35em 0}li{margin:0.1em 0}"};
}

StylePreset BusinessStyle() {
  return {"business",
          "Business",
          "Calibri",
          "Consolas",
          "0F172A",
          "body{font-family:Calibri,'Segoe UI',sans-serif}\n"
          "h1{border-bottom:2px solid #0f172a}\n"
          "h2{color:#1e3a8a;border-bottom:none}"};
}

StylePreset GitHubStyle() {
  return {
      "github",
      "GitHub",
      "Segoe UI",
      "Consolas",
      "1F2328",
      "body{font-family:-apple-system,BlinkMacSystemFont,'Segoe UI',sans-serif;font-size:11pt}\n"
      "h1,h2{border-bottom:1px solid #d1d9e0;font-weight:600}\n"
      "pre{background:#f6f8fa;color:#1f2328;border:1px solid #d1d9e0}\n"
      "pre code{color:#1f2328}\n"
      "code{background:#eff1f3;color:#1f2328}\n"
      "blockquote{border-left-color:#d1d9e0;background:#f6f8fa;font-style:normal;color:#59636e}"};
}

std::vector<std::string> StyleNames() {
  return {DefaultStyle().Name, AcademicStyle().Name, CompactStyle().Name, BusinessStyle().Name,
          GitHubStyle().Name};
}

// " GitHub " becomes "github" and matches. "serif" and "github-like" are accepted as aliases but
// are not listed by StyleNames. A caller cannot tell a mistyped name from a request for the
// default.
StylePreset StyleByName(std::string_view name) {
  std::string key = unicodeLower(trimSpace(name));
  if (key == "academic" || key == "serif") return AcademicStyle();
  if (key == "compact") return CompactStyle();
  if (key == "business") return BusinessStyle();
  if (key == "github" || key == "github-like") return GitHubStyle();
  return DefaultStyle();
}

}  // namespace tavrin::convert
