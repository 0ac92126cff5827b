#include "cdp/base64.h"

#include <sodium.h>

namespace tavrin::cdp {

std::optional<std::string> decodeBase64(std::string_view text) {
  // libsodium checks the alphabet, the padding and that nothing follows it; whole groups of
  // four are asked for here as well, so no length of text is accepted that was not before.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(length);
  return out;
}

}  // namespace tavrin::cdp
