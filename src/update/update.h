// The update check: fetches the signed release manifest, compares its version with the
// program's own and verifies the Ed25519 signature of the entry for this platform. It downloads
// and installs nothing; the answer is an UpdateInfo record that the page turns into a message.
//
// CheckUpdate never throws and never outlives the caller's deadline. Nothing is cached: every
// call makes one request.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"
#include "support/json.h"
#include "update/update_http.h"

namespace tavrin::engine {

// The result record; sent to the page with every member present, in this order.
struct UpdateInfo {
  std::string Current;      // the program version
  std::string Latest;       // the manifest's version
  std::string Notes;        // the manifest's release notes
  std::string DownloadURL;  // this platform's download, else the manifest's general one
  std::string Platform;     // the platform key, "linux-amd64"
  bool Verified = false;    // this platform's entry carries a valid signature
  bool UpToDate = false;    // the manifest's version is not newer than ours
  std::string Error;        // empty, or the first problem met
};

OrderedJson toJson(const UpdateInfo& info);

// Ed25519 public key that verifies manifest entries.
using UpdateKey = std::array<unsigned char, 32>;

// The key this build trusts (build setting TAVRIN_UPDATE_PUBLIC_KEY).
const UpdateKey& builtInUpdateKey();
// https://<TAVRIN_UPDATE_HOST>/desktop/latest.json
std::string defaultUpdateURL();
// "<os>-<arch>" of this build in Go's naming: "linux-amd64", "windows-amd64", "darwin-arm64".
std::string_view platformKey();
// The address a check uses: url exactly as given unless it is blank, then the default.
std::string manifestAddress(std::string_view url);

// The manifest body is read up to this size; anything after it is not read.
inline constexpr size_t kMaxManifestBytes = 1 << 20;

struct CheckResult {
  UpdateInfo info;           // always filled as far as the check got
  std::optional<Error> err;  // set when no manifest was decoded (fetch, status or decode failure)
};

// Fetches and checks the manifest at url (blank: the default address), trusting key.
CheckResult CheckUpdate(const RequestContext& ctx, std::string_view url, const UpdateKey& key);
// The same with the key built into the program.
CheckResult CheckUpdate(const RequestContext& ctx, std::string_view url);

// The text that a manifest entry's signature covers: version "\n" platform "\n" sha256.
std::string UpdateMessage(std::string_view version, std::string_view platform,
                          std::string_view sha256);

// True when signature (unpadded base64url; CR and LF skipped) is a valid Ed25519 signature by
// key over UpdateMessage of the three texts, taken exactly as given.
bool verifyUpdate(std::string_view version, std::string_view platform, std::string_view sha256,
                  std::string_view signature, const UpdateKey& key);
bool verifyUpdate(std::string_view version, std::string_view platform, std::string_view sha256,
                  std::string_view signature);

// Version parts: trimmed, one leading lower-case "v" dropped, split at "."; a part that is not a
// signed decimal number counts as 0, one out of range as the nearest 64-bit limit.
std::vector<int64_t> splitVer(std::string_view text);
// -1, 0 or 1; missing parts count as 0, so "0.2" equals "0.2.0".
int compareVersion(std::string_view a, std::string_view b);

// What the desktop shows for a finished check: a failure that set no message of its own reads
// "could not reach the update server"; the error itself is dropped.
UpdateInfo updateInfoForPage(CheckResult result);

}  // namespace tavrin::engine
