// Bytes that do not compress: the same for the same seed, so a failing case can be rerun.
#pragma once

#include <string>

namespace tavrin::docx::testing {

inline std::string noise(size_t size, unsigned seed) {
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 23);
  return out;
}

}  // namespace tavrin::docx::testing
