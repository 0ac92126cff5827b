// The release manifest as the update server publishes it. Members other than these are ignored;
// a member that is present with the wrong kind of value makes the whole manifest invalid, and
// null counts as absent.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "support/error.h"

namespace tavrin::engine {

// One entry of "platforms".
struct Platform {
  std::string URL;        // "url": download address for that platform
  std::string SHA256;     // "sha256": digest text of the download, covered by the signature
  std::string Signature;  // "signature": Ed25519 signature in unpadded base64url
};

struct Manifest {
  std::string Version;                        // "version"
  std::string Notes;                          // "notes"
  std::string DownloadURL;                    // "downloadUrl"
  std::map<std::string, Platform> Platforms;  // "platforms", by platform key
};

Result<Manifest> decodeManifest(std::string_view body);

}  // namespace tavrin::engine
