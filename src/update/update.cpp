/*
 * Asks a server for the release manifest, compares versions and checks the signature of the entry
 * for this platform. CheckUpdate wraps the whole run, which fetches, decodes, compares and
 * verifies in that order and fills the result as it goes, so an early return still carries what is
 * known. A problem can show up in two places: err for a check that got no manifest, and the Error
 * text meant for display. updateInfoForPage folds the first into the second.
 */
#include "update/update.h"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "support/strings.h"
#include "support/version.h"
#include "update/update_manifest.h"

namespace tavrin::engine {
namespace {

#if defined(_WIN32)
// These must stay string literals, because platformKey joins them at compile time. The joined text
// is both the lookup key in the manifest and part of the signed message, so another spelling would
// miss the entry or fail its signature.
#define TAVRIN_OS "windows"
#elif defined(__APPLE__)
#define TAVRIN_OS "darwin"
#elif defined(__linux__)
#define TAVRIN_OS "linux"
#else
#error "unknown operating system for the update platform key"
#endif

#if defined(__x86_64__) || defined(_M_X64)
#define TAVRIN_ARCH "amd64"
#elif defined(__aarch64__) || defined(_M_ARM64)
#define TAVRIN_ARCH "arm64"
#elif defined(__i386__) || defined(_M_IX86)
#define TAVRIN_ARCH "386"
#else
#error "unknown processor for the update platform key"
#endif

// A signed decimal ("+" or "-", then digits only); anything else is 0, and a number beyond the
// 64-bit range is clamped to the limit on its side.
int64_t readPart(std::string_view part) {
  bool negative = false;
  if (!part.empty() && (part[0] == '+' || part[0] == '-')) {
    negative = part[0] == '-';
    part.remove_prefix(1);
  }
  if (part.empty()) return 0;
  // A magnitude of at most kMaxMagnitude / 10 can take one more digit and still fit in 64 unsigned
  // bits. Once it is set to kMaxMagnitude + 1 it stays there for the remaining digits.
  constexpr uint64_t kMaxMagnitude = uint64_t{1} << 63;  // |INT64_MIN|
  uint64_t magnitude = 0;
  for (char c : part) {
    // One wrong character discards the whole part, even after valid digits: "1-rc1" gives 0, not
    // 1.
    if (c < '0' || c > '9') return 0;
    // Past kMaxMagnitude the value is clamped below; stop growing there so it cannot wrap.
    magnitude = magnitude > kMaxMagnitude / 10 ? kMaxMagnitude + 1
                                               : magnitude * 10 + static_cast<uint64_t>(c - '0');
  }
  // The limit is returned directly because 2^63 does not fit in int64_t and could not be cast
  // first and negated afterwards.
  if (negative) {
    return magnitude >= kMaxMagnitude ? std::numeric_limits<int64_t>::min()
                                      : -static_cast<int64_t>(magnitude);
  }
  return magnitude >= kMaxMagnitude ? std::numeric_limits<int64_t>::max()
                                    : static_cast<int64_t>(magnitude);
}

// The whole check; an allocation failure escapes from here, and CheckUpdate turns it into an
// answer.
CheckResult checkUpdateUnguarded(const RequestContext& ctx, std::string_view url,
                                 const UpdateKey& key) {
  // Set before anything can fail, so every return below names the running version and platform.
  CheckResult r;
  r.info.Current = kVersion;
  r.info.Platform = platformKey();

  auto response = httpGet(manifestAddress(url), ctx, kMaxManifestBytes);
  if (!response) {
    // Only a failure while sending is shown as "offline". The other stages leave Error empty, and
    // updateInfoForPage later supplies its general text.
    if (response.error().stage == HttpStage::Send) r.info.Error = "offline";
    r.err = std::move(response.error().error);
    return r;
  }
  // The body has been read (and released) before the status is looked at.
  if (response->status >= 300) {
    r.info.Error = "manifest http " + std::to_string(response->status);
    r.err = Error(r.info.Error);
    return r;
  }
  auto manifest = decodeManifest(response->body);
  if (!manifest) {
    r.err = std::move(manifest.error());
    return r;
  }

  r.info.Latest = manifest->Version;
  r.info.Notes = manifest->Notes;
  r.info.DownloadURL = manifest->DownloadURL;
  // A program newer than the manifest also counts as up to date: against "0.2.1", a manifest
  // version "0.2" compares as 0.2.0 and gives -1.
  r.info.UpToDate = compareVersion(manifest->Version, kVersion) <= 0;

  auto entry = manifest->Platforms.find(r.info.Platform);
  // No entry for this platform is not an error: err and Error stay empty, Verified stays false and
  // the general download address remains.
  if (entry == manifest->Platforms.end()) return r;
  const Platform& platform = entry->second;
  // Replaced before the signature is judged, so a filled DownloadURL says nothing about Verified.
  r.info.DownloadURL = platform.URL;
  if (platform.Signature.empty()) {
    r.info.Error = "manifest has no signature for this platform";
  } else if (verifyUpdate(manifest->Version, r.info.Platform, platform.SHA256, platform.Signature,
                          key)) {
    r.info.Verified = true;
  } else {
    r.info.Error = "update signature rejected";
  }
  return r;
}

}  // namespace

OrderedJson toJson(const UpdateInfo& info) {
  return OrderedJson{{"current", info.Current},   {"latest", info.Latest},
                     {"notes", info.Notes},       {"downloadUrl", info.DownloadURL},
                     {"platform", info.Platform}, {"verified", info.Verified},
                     {"upToDate", info.UpToDate}, {"error", info.Error}};
}

std::string_view platformKey() { return TAVRIN_OS "-" TAVRIN_ARCH; }

std::string manifestAddress(std::string_view url) {
  if (trimSpace(url).empty()) return defaultUpdateURL();
  return std::string(url);
}

CheckResult CheckUpdate(const RequestContext& ctx, std::string_view url, const UpdateKey& key) {
  try {
    // If this throws, the partly filled result is lost and the handler builds a new one with only
    // the version, platform and err.
    return checkUpdateUnguarded(ctx, url, key);
  } catch (const std::exception& e) {
    // Only allocation can fail here; the check still answers instead of throwing.
    CheckResult r;
    r.info.Current = kVersion;
    r.info.Platform = platformKey();
    r.err = Error(std::string("update check: ") + e.what());
    return r;
  }
}

CheckResult CheckUpdate(const RequestContext& ctx, std::string_view url) {
  return CheckUpdate(ctx, url, builtInUpdateKey());
}

// Must match the signer's text byte for byte. The two extra bytes reserved are the separators; no
// newline follows the hash.
std::string UpdateMessage(std::string_view version, std::string_view platform,
                          std::string_view sha256) {
  std::string message;
  message.reserve(version.size() + platform.size() + sha256.size() + 2);
  message.append(version).append("\n").append(platform).append("\n").append(sha256);
  return message;
}

bool verifyUpdate(std::string_view version, std::string_view platform, std::string_view sha256,
                  std::string_view signature, const UpdateKey& key) {
  // sodium_init returns 1 when the library was already initialised, so only a negative value is a
  // failure.
  if (sodium_init() < 0) return false;
  unsigned char sig[crypto_sign_BYTES];
  // The decoder fails on text that would overflow sig, but shorter text decodes without complaint,
  // so length must be compared too. A 64-byte signature takes 86 characters.
  size_t length = 0;
  // No "=" in the URL-safe unpadded variant: a padded signature does not decode.
  if (sodium_base642bin(sig, sizeof sig, signature.data(), signature.size(), "\r\n", &length,
                        nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      length != crypto_sign_BYTES) {
    return false;
  }
  std::string message = UpdateMessage(version, platform, sha256);
  return crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), key.data()) == 0;
}

bool verifyUpdate(std::string_view version, std::string_view platform, std::string_view sha256,
                  std::string_view signature) {
  return verifyUpdate(version, platform, sha256, signature, builtInUpdateKey());
}

std::vector<int64_t> splitVer(std::string_view text) {
  text = trimSpace(text);
  if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  std::vector<int64_t> parts;
  // Runs at least once, so the result is never empty: "" gives {0}, "v0.2.1" gives {0, 2, 1} and
  // "1..2" gives {1, 0, 2}.
  for (;;) {
    size_t dot = text.find('.');
    parts.push_back(readPart(text.substr(0, dot)));
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

// Compares parts as numbers, so "0.10" is newer than "0.9". A suffix turns its part into 0, which
// makes "0.2.1-rc1" equal to "0.2.0".
int compareVersion(std::string_view a, std::string_view b) {
  std::vector<int64_t> pa = splitVer(a);
  std::vector<int64_t> pb = splitVer(b);
  for (size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    int64_t x = i < pa.size() ? pa[i] : 0;
    int64_t y = i < pb.size() ? pb[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

UpdateInfo updateInfoForPage(CheckResult result) {
  if (result.err && result.info.Error.empty()) {
    result.info.Error = "could not reach the update server";
  }
  return std::move(result.info);
}

}  // namespace tavrin::engine
