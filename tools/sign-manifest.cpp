// sign-manifest: signs one platform entry of the update manifest for a release.
//
//   sign-manifest KEY.pem VERSION PLATFORM SHA256   prints the entry's "signature" value
//   sign-manifest --public KEY.pem                  prints the public key for
//   TAVRIN_UPDATE_PUBLIC_KEY
//
// KEY.pem is an Ed25519 private key as written by `openssl genpkey -algorithm ed25519`. The
// signed text is the one the program verifies (update/update.h UpdateMessage), and the signature
// is printed in unpadded base64url. Exit status: 0 done, 1 the key could not be used, 2 usage.
#include <sodium.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "update/update.h"

namespace {

constexpr std::string_view kBegin = "-----BEGIN PRIVATE KEY-----";
constexpr std::string_view kEnd = "-----END PRIVATE KEY-----";
// PKCS#8 wrapping of an Ed25519 key (RFC 8410): everything before the 32-byte seed.
constexpr unsigned char kSeedPrefix[] = {0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06,
                                         0x03, 0x2b, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};

struct KeyPair {
  unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
  unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
  ~KeyPair() { sodium_memzero(secretKey, sizeof secretKey); }
};

int usage() {
  std::cerr << "usage: sign-manifest KEY.pem VERSION PLATFORM SHA256\n"
               "       sign-manifest --public KEY.pem\n";
  return 2;
}

// Reads the seed out of the PEM file into keys; prints the reason and returns false otherwise.
bool loadKey(const char* path, KeyPair& keys) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "sign-manifest: cannot read " << path << "\n";
    return false;
  }
  std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t begin = pem.find(kBegin);
  size_t end = pem.find(kEnd);
  unsigned char der[sizeof kSeedPrefix + 32];
  size_t length = 0;
  bool ok = begin != std::string::npos && end != std::string::npos && begin < end &&
            sodium_base642bin(der, sizeof der, pem.data() + begin + kBegin.size(),
                              end - begin - kBegin.size(), " \t\r\n", &length, nullptr,
                              sodium_base64_VARIANT_ORIGINAL) == 0 &&
            length == sizeof der && sodium_memcmp(der, kSeedPrefix, sizeof kSeedPrefix) == 0;
  sodium_memzero(pem.data(), pem.size());
  if (ok) crypto_sign_seed_keypair(keys.publicKey, keys.secretKey, der + sizeof kSeedPrefix);
  sodium_memzero(der, sizeof der);
  if (!ok) std::cerr << "sign-manifest: " << path << " is not an Ed25519 private key in PEM form\n";
  return ok;
}

std::string hex(const unsigned char* data, size_t size) {
  std::string out(size * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), data, size);
  out.pop_back();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) {
    std::cerr << "sign-manifest: libsodium cannot start\n";
    return 1;
  }
  std::vector<std::string_view> args(argv + 1, argv + argc);
  KeyPair keys;
  if (args.size() == 2 && args[0] == "--public") {
    if (!loadKey(argv[2], keys)) return 1;
    std::cout << hex(keys.publicKey, sizeof keys.publicKey) << "\n";
    return 0;
  }
  if (args.size() != 4) return usage();
  for (size_t i = 1; i < 4; ++i) {
    // The signed text separates the fields with line ends, so a field must not hold one.
    if (args[i].empty() || args[i].find_first_of("\r\n") != std::string_view::npos) {
      std::cerr
          << "sign-manifest: version, platform and digest must be non-empty single-line texts\n";
      return 2;
    }
  }
  if (!loadKey(argv[1], keys)) return 1;
  std::string message = tavrin::engine::UpdateMessage(args[1], args[2], args[3]);
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), keys.secretKey);
  char text[sodium_base64_ENCODED_LEN(crypto_sign_BYTES, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(text, sizeof text, sig, sizeof sig, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  std::cout << text << "\n";
  return 0;
}
