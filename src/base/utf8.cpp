#include "base/utf8.h"

#include "base/byte_scan.h"

namespace tavrin::base {

bool isValidUtf8(std::string_view s) {
  size_t bad = 0;
  // Runs of ASCII, the bulk of most documents, are passed sixteen bytes at a time.
  for (size_t i = scanTo<StopAlso::NonAscii>(s, 0); i < s.size();
       i = scanTo<StopAlso::NonAscii>(s, i)) {
    size_t n = utf8SequenceAt(s, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string validUtf8(std::string text) {
  if (isValidUtf8(text)) return text;
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size();) {
    size_t bad = 0;
    if (size_t n = utf8SequenceAt(text, i, bad)) {
      out.append(text, i, n);
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      i += bad;
    }
  }
  return out;
}

}  // namespace tavrin::base
