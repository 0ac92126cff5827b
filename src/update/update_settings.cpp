// The two build settings of the update check (see src/update/CMakeLists.txt). Only this file
// sees them, so changing a setting recompiles one file.
#include <stdexcept>

#include "update/update.h"

#ifndef TAVRIN_UPDATE_HOST
#error "TAVRIN_UPDATE_HOST must be defined by the build"
#endif
#ifndef TAVRIN_UPDATE_PUBLIC_KEY
#error "TAVRIN_UPDATE_PUBLIC_KEY must be defined by the build"
#endif

namespace tavrin::engine {
namespace {

consteval unsigned char hexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
  throw std::invalid_argument("TAVRIN_UPDATE_PUBLIC_KEY: not a hex digit");
}

// A malformed key fails the build here rather than every signature at run time.
consteval UpdateKey keyFromHex(std::string_view hex) {
  if (hex.size() != 64) throw std::invalid_argument("TAVRIN_UPDATE_PUBLIC_KEY: need 64 hex digits");
  UpdateKey key{};
  for (size_t i = 0; i < key.size(); ++i) {
    key[i] = static_cast<unsigned char>(hexDigit(hex[2 * i]) << 4 | hexDigit(hex[2 * i + 1]));
  }
  return key;
}

constexpr UpdateKey kBuiltInKey = keyFromHex(TAVRIN_UPDATE_PUBLIC_KEY);

}  // namespace

const UpdateKey& builtInUpdateKey() { return kBuiltInKey; }

std::string defaultUpdateURL() { return "https://" TAVRIN_UPDATE_HOST "/desktop/latest.json"; }

}  // namespace tavrin::engine
