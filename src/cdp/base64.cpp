#include "cdp/base64.h"

#include <array>

namespace tavrin::cdp {
namespace {

constexpr std::array<signed char, 256> makeTable() {
  std::array<signed char, 256> t{};
  t.fill(-1);
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < alphabet.size(); ++i) t[static_cast<unsigned char>(alphabet[i])] = i;
  return t;
}
constexpr auto kTable = makeTable();

}  // namespace

std::optional<std::string> decodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int pad = 0;
    unsigned value = 0;
    for (size_t j = 0; j < 4; ++j) {
      char c = text[i + j];
      if (c == '=' && last && j >= 2) {
        ++pad;
        value <<= 6;
        continue;
      }
      int v = kTable[static_cast<unsigned char>(c)];
      if (v < 0 || pad > 0) return std::nullopt;
      value = (value << 6) | static_cast<unsigned>(v);
    }
    out.push_back(static_cast<char>(value >> 16));
    if (pad < 2) out.push_back(static_cast<char>((value >> 8) & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(value & 0xff));
  }
  return out;
}

}  // namespace tavrin::cdp
