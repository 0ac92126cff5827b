/*
 * Recognizes character references at the start of a text and replaces them by UTF-8. Decoding goes
 * through the text once, trying a named reference and then a numeric one at each "&"; what is
 * neither stays as written.
 */
#include "markdown/entities.h"

#include "markdown/chars.h"

namespace tavrin::markdown {
namespace {

// The longest name in the table has 31 letters.
constexpr size_t kLongestName = 32;

void appendUtf8(std::string& out, unsigned long cp) {
  // Zero, surrogates and values past the Unicode range have no valid encoding to write here, so
  // U+FFFD takes their place.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    // For 0xA9 this gives the bytes C2 A9.
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

// A numeric reference "&#123;" or "&#x1F;" at the start of `s`: its length, and the code point.
size_t numericReference(std::string_view s, unsigned long& cp) {
  if (s.size() < 4 || s[0] != '&' || s[1] != '#') return 0;
  size_t i = 2;
  bool hex = s[i] == 'x' || s[i] == 'X';
  if (hex) ++i;
  size_t start = i;
  cp = 0;
  // Eight digits at most fit into 32 bits, so `cp` cannot overflow. A ninth digit stands where ";"
  // must be, and the reference is refused.
  while (i < s.size() && i - start < 8 && (hex ? isHexDigit(s[i]) : isDigit(s[i]))) {
    char c = s[i++];
    cp = cp * (hex ? 16 : 10) + (isDigit(c) ? c - '0' : (asciiLower(c) - 'a' + 10));
  }
  if (i == start || i >= s.size() || s[i] != ';') return 0;
  return i + 1;
}

}  // namespace

size_t namedEntityLength(std::string_view s) {
  if (s.size() < 3 || s[0] != '&') return 0;
  size_t i = 1;
  while (i < s.size() && i <= kLongestName && isAlnum(s[i])) ++i;
  if (i == 1 || i >= s.size() || s[i] != ';') return 0;
  return namedEntity(s.substr(1, i - 1)) ? i + 1 : 0;
}

std::string decodeEntities(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&') {
      std::string_view rest = s.substr(i);
      if (size_t n = namedEntityLength(rest)) {
        // The dereference relies on `namedEntityLength` having found this same name. The result is
        // not scanned again, so "&amp;lt;" becomes "&lt;".
        out += *namedEntity(rest.substr(1, n - 2));
        i += n - 1;
        continue;
      }
      unsigned long cp = 0;
      if (size_t n = numericReference(rest, cp)) {
        appendUtf8(out, cp);
        i += n - 1;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

}  // namespace tavrin::markdown
