/*
 * Computes polynomial hashes of link labels modulo a prime, so that the hash of any stretch
 * follows from the running hashes at its two ends. The first linkText call walks the text once and
 * stores a running hash at each bracket; later calls only look up two marks and subtract.
 */
#include "markdown/label_hash.h"

#include <algorithm>

#include "markdown/references.h"

namespace tavrin::markdown {
namespace {

// Arithmetic modulo the Mersenne prime 2^61 - 1. A collision costs only a needless lookup.
constexpr std::uint64_t kModulus = (std::uint64_t(1) << 61) - 1;
constexpr std::uint64_t kBase = 0x1f3d5b79a2c4e687 % kModulus;

std::uint64_t reduce(unsigned __int128 x) {
  std::uint64_t r = std::uint64_t(x & kModulus) + std::uint64_t(x >> 61);
  // The first fold can still exceed 61 bits, hence a second; a result equal to kModulus must
  // become 0, so each residue has one form.
  r = (r & kModulus) + (r >> 61);
  return r >= kModulus ? r - kModulus : r;
}

std::uint64_t multiply(std::uint64_t a, std::uint64_t b) {
  return reduce((unsigned __int128)a * b);
}

std::uint64_t power(std::uint64_t base, size_t exponent) {
  std::uint64_t result = 1;
  for (; exponent; exponent >>= 1, base = multiply(base, base))
    if (exponent & 1) result = multiply(result, base);
  return result;
}

}  // namespace

LabelHash LabelHash::of(std::string_view normalised) {
  LabelHash h;
  for (char c : normalised) h = h.extended(static_cast<unsigned char>(c));
  return h;
}

LabelHash LabelHash::extended(unsigned char byte) const {
  // Adding 1 keeps a leading zero byte from leaving the value at 0.
  return {reduce((unsigned __int128)value * kBase + byte + 1), length + 1};
}

LabelHash LabelHash::between(LabelHash earlier, LabelHash later) {
  size_t length = later.length - earlier.length;
  // From "a" (98) to "ab" (98 * kBase + 99), subtracting 98 * kBase leaves 99, the hash of "b"
  // alone.
  std::uint64_t shifted = multiply(earlier.value, power(kBase, length));
  std::uint64_t value =
      later.value >= shifted ? later.value - shifted : later.value + kModulus - shifted;
  return {value, length};
}

// One pass over the text, byte by byte as the label of a link text is made and then
// normalised; only the running hashes at brackets are kept.
void BracketLabelHashes::index(std::string_view s) {
  indexed_ = true;
  LabelHash h;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    // Marked before its own byte is hashed, while "[" is marked after, so neither bracket enters
    // the label.
    if (b == ']') marks_.emplace_back(i, h);
    if (b == '\n') {
      if (i == 0 || s[i - 1] != ' ') h = h.extended(' ');
    } else if (b >= 0xC0 && b < 0xE0 && i + 1 < s.size() && (s[i + 1] & 0xC0) == 0x80) {
      char32_t c = lowerLabelLetter(char32_t((b & 0x1F) << 6 | (s[i + 1] & 0x3F)));
      h = h.extended(0xC0 | (c >> 6)).extended(0x80 | (c & 0x3F));
      ++i;
    } else {
      h = h.extended(b < 0x80 ? static_cast<unsigned char>(lowerLabelLetter(b)) : b);
    }
    if (b == '[') marks_.emplace_back(i + 1, h);
  }
}

LabelHash BracketLabelHashes::at(size_t pos) const {
  // Marks are in text order. In "[]" both brackets mark position 1, with equal hashes, so either
  // serves. `pos` must be a marked place.
  auto it = std::lower_bound(marks_.begin(), marks_.end(), std::make_pair(pos, LabelHash{}),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
  return it->second;
}

LabelHash BracketLabelHashes::linkText(std::string_view text, size_t open, size_t close) {
  if (!indexed_) index(text);
  return LabelHash::between(at(open + 1), at(close));
}

}  // namespace tavrin::markdown
