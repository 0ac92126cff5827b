// sign-manifest as a maintainer runs it: keys from openssl, signatures the program accepts and
// that openssl itself computes the same way.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "update/update.h"

namespace tavrin::engine {
namespace {

struct Output {
  int status = -1;
  std::string out;
};

// Runs a shell command in dir; output and errors together, last line end removed.
Output run(const std::string& dir, const std::string& command) {
  Output r;
  FILE* pipe = ::popen(("cd '" + dir + "' && " + command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return r;
  std::array<char, 4096> buf;
  for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0;)
    r.out.append(buf.data(), n);
  int status = ::pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r;
}

class SignManifest : public testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v openssl >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "needs openssl (package openssl)";
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrin-sign-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    ASSERT_EQ(run(dir, "openssl genpkey -algorithm ed25519 -out key.pem").status, 0);
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  Output tool(const std::string& args) {
    return run(dir, std::string("'") + SIGN_MANIFEST + "' " + args);
  }

  std::string dir;
};

const std::string kSha = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

UpdateKey keyFromHex(const std::string& hex) {
  UpdateKey key{};
  for (size_t i = 0; i < key.size() && 2 * i + 1 < hex.size(); ++i) {
    key[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  }
  return key;
}

TEST_F(SignManifest, SignatureIsAcceptedByTheProgramAndMatchesOpenssl) {
  Output pub = tool("--public key.pem");
  ASSERT_EQ(pub.status, 0) << pub.out;
  Output opensslPub = run(
      dir,
      "openssl pkey -in key.pem -pubout -outform DER | tail -c 32 | od -An -tx1 | tr -d ' \\n'");
  EXPECT_EQ(pub.out, opensslPub.out);

  Output sig = tool("key.pem 0.3.0 linux-amd64 " + kSha);
  ASSERT_EQ(sig.status, 0) << sig.out;
  EXPECT_TRUE(verifyUpdate("0.3.0", "linux-amd64", kSha, sig.out, keyFromHex(pub.out)));
  EXPECT_FALSE(verifyUpdate("0.3.1", "linux-amd64", kSha, sig.out, keyFromHex(pub.out)));

  // Ed25519 is deterministic: openssl signing the same text must give the same bytes.
  Output reference =
      run(dir, "printf '0.3.0\\nlinux-amd64\\n" + kSha +
                   "' > message && openssl pkeyutl -sign -rawin -inkey key.pem -in message"
                   " | base64 -w0 | tr '+/' '-_' | tr -d '='");
  ASSERT_EQ(reference.status, 0) << reference.out;
  EXPECT_EQ(sig.out, reference.out);
}

TEST_F(SignManifest, RefusesWhatItCannotSignSafely) {
  struct Case {
    const char* name;
    std::string args;
    int status;
    const char* says;
  };
  ASSERT_EQ(
      run(dir, "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.pem").status,
      0);
  const Case cases[] = {
      {"no arguments", "", 2, "usage"},
      {"too few", "key.pem 0.3.0 linux-amd64", 2, "usage"},
      {"line end in a field", "key.pem \"$(printf '0.3.0\\nx')\" linux-amd64 " + kSha, 2,
       "single-line"},
      {"empty digest", "key.pem 0.3.0 linux-amd64 ''", 2, "non-empty"},
      {"missing key file", "absent.pem 0.3.0 linux-amd64 " + kSha, 1, "cannot read"},
      {"not an Ed25519 key", "ec.pem 0.3.0 linux-amd64 " + kSha, 1, "not an Ed25519 private key"},
      {"public key of a non-key", "--public ec.pem", 1, "not an Ed25519 private key"},
  };
  for (const Case& c : cases) {
    Output r = tool(c.args);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.name << ": " << r.out;
  }
}

}  // namespace
}  // namespace tavrin::engine
