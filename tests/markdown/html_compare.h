// Compares rendered HTML where white space between tags is free: line ends next to a tag are
// dropped before comparing, except inside <pre>, where every character counts.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::markdown::test {

inline std::string withoutTagSpacing(std::string_view html) {
  std::string out;
  bool inPre = false;
  for (size_t i = 0; i < html.size(); ++i) {
    if (html.substr(i, 4) == "<pre") inPre = true;
    if (html.substr(i, 6) == "</pre>") inPre = false;
    if (!inPre && html[i] == '\n') {
      bool afterTag = !out.empty() && out.back() == '>';
      size_t j = i;
      while (j < html.size() && html[j] == '\n') ++j;
      bool beforeTag = j >= html.size() || html[j] == '<';
      if (afterTag || beforeTag) {
        i = j - 1;
        continue;
      }
    }
    out += html[i];
  }
  return out;
}

}  // namespace tavrin::markdown::test
