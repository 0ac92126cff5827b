// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF, no truncated
// sequences. Every part of the program that checks or repairs UTF-8 goes by these rules, so a
// text one part accepts is accepted by all.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrin::base {

// The length of the well-formed sequence that starts at s[i] (1 for an ASCII byte), or 0 when
// none does; `bad` then holds the length of the maximal invalid part there (at least 1), the
// bytes that one U+FFFD stands for.
inline size_t utf8SequenceAt(std::string_view s, size_t i, size_t& bad) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) return 1;
  size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // past U+10FFFF
  } else {
    bad = 1;
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    unsigned char lower = k == 1 ? lo : 0x80, upper = k == 1 ? hi : 0xBF;
    if (i + k >= s.size() || byte(i + k) < lower || byte(i + k) > upper) {
      bad = k;
      return 0;
    }
  }
  return need + 1;
}

// Whether the whole text is well-formed.
bool isValidUtf8(std::string_view text);

// Replaces each maximal invalid part by U+FFFD. Valid text comes back unchanged.
std::string validUtf8(std::string text);

}  // namespace tavrin::base
