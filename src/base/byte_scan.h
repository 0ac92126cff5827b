// Finding the next byte that needs attention in text that is mostly plain: a JSON string's
// quote, an XML text's ampersand, a byte beyond ASCII. Sixteen bytes are compared at once with
// the compiler's portable vector types (SSE2 on x86-64, NEON on ARM); the scan never reads
// outside the text, so it may end right before an unmapped page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrin::base {

// The classes of bytes a scan stops at besides the bytes it lists.
enum class StopAlso : unsigned {
  Nothing = 0,
  Control = 1,   // 0x00..0x1F
  NonAscii = 2,  // 0x80..0xFF
  ControlOrNonAscii = 3,
};

namespace detail {

using Bytes16 = signed char __attribute__((vector_size(16)));
using UBytes16 = unsigned char __attribute__((vector_size(16)));

// One entry per byte value: whether the scan stops at it. The last few bytes of a text, and
// the whole of a short one (a Word run is often a word or two), are looked up here.
template <StopAlso also, char... listed>
struct StopTable {
  bool stops[256] = {};
  constexpr StopTable() {
    for (int c = 0; c < 256; ++c) {
      bool hit = ((c == static_cast<unsigned char>(listed)) || ...);
      if ((static_cast<unsigned>(also) & 1) != 0) hit = hit || c < 0x20;
      if ((static_cast<unsigned>(also) & 2) != 0) hit = hit || c >= 0x80;
      stops[c] = hit;
    }
  }
};
template <StopAlso also, char... listed>
inline constexpr StopTable<also, listed...> kStopTable{};

}  // namespace detail

// One bit for each of the sixteen bytes at p (bit k for p[k]) that the scan stops at.
template <StopAlso also, char... listed>
inline unsigned stopMask16(const char* p) {
  using detail::Bytes16;
  using detail::UBytes16;
  Bytes16 v;
  std::memcpy(&v, p, 16);
  Bytes16 hit = {};
  ((hit |= (v == static_cast<signed char>(listed))), ...);
  if constexpr (also == StopAlso::ControlOrNonAscii) {
    hit |= v < 0x20;  // signed: the bytes above 0x7F are below the space too
  } else if constexpr (also == StopAlso::Control) {
    hit |= reinterpret_cast<Bytes16>(reinterpret_cast<UBytes16>(v) < 0x20);
  } else if constexpr (also == StopAlso::NonAscii) {
    hit |= v < 0;
  }
#if defined(__SSE2__)
  return static_cast<unsigned>(_mm_movemask_epi8(reinterpret_cast<__m128i>(hit)));
#else
  unsigned mask = 0;
  for (int k = 0; k < 16; ++k) mask |= static_cast<unsigned>(hit[k] & 1) << k;
  return mask;
#endif
}

// The first position at or after `from` holding one of `listed` or a byte of `also`;
// text.size() when there is none.
template <StopAlso also, char... listed>
inline size_t scanTo(std::string_view text, size_t from) {
  const char* p = text.data();
  const size_t size = text.size();
  size_t i = from;
  while (i + 16 <= size) {
    if (unsigned mask = stopMask16<also, listed...>(p + i); mask != 0)
      return i + static_cast<size_t>(__builtin_ctz(mask));
    i += 16;
  }
  const auto& table = detail::kStopTable<also, listed...>;
  while (i < size && !table.stops[static_cast<unsigned char>(p[i])]) ++i;
  return i;
}

}  // namespace tavrin::base
