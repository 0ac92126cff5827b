// Arbitrary response bodies through the manifest decoder, the signature check of every entry
// and the version comparison. Needs a clang whose standard library has std::expected.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/update.h"
#include "update/update_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrin::engine;
  std::string_view body(reinterpret_cast<const char*>(data), size);
  // Any fixed key will do: the point is that odd signatures and texts are handled, not accepted.
  static const UpdateKey key = builtInUpdateKey();
  if (auto manifest = decodeManifest(body)) {
    for (const auto& [platform, entry] : manifest->Platforms) {
      verifyUpdate(manifest->Version, platform, entry.SHA256, entry.Signature, key);
    }
    compareVersion(manifest->Version, "0.2.1");
  }
  splitVer(body);
  return 0;
}
