// The update check against a real HTTP server on 127.0.0.1 run by the test itself: every
// outcome the desktop can show, the body limit, redirects, deadlines, cancellation, TLS
// verification, and the signature and version rules. Manifests are signed with a key pair made
// at run time; the program's own key plays no part.
#include "update/update.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "support/strings.h"
#include "testing/loopback_server.h"
#include "testing/run_program.h"
#include "update/update_manifest.h"

extern char** environ;

namespace tavrin::engine {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using testutil::Connection;
using testutil::LoopbackServer;

// ---- Signing with a key pair made for this run. ----

class TestSigner {
 public:
  TestSigner() {
    // sodium_init returns 1 when the library is already set up, which is normal here since many
    // signers are made in one run. Only a negative value is a failure, and the call has to come
    // before the key pair is made.
    if (sodium_init() < 0) ADD_FAILURE() << "libsodium unavailable";
    crypto_sign_keypair(publicKey.data(), secret_);
  }
  std::string sign(std::string_view message) const {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), secret_);
    // A 64-byte signature takes 86 characters without padding (512 bits at 6 each, rounded up);
    // the macro adds one for the closing null, which lets the array be returned as text.
    char text[sodium_base64_ENCODED_LEN(crypto_sign_BYTES,
                                        sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(text, sizeof text, sig, sizeof sig, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    return text;
  }
  std::string signEntry(std::string_view version, std::string_view platform,
                        std::string_view sha) const {
    // Builds the signed text with the program's own UpdateMessage, so signer and verifier cannot
    // drift apart; its layout is pinned separately in the signature tests.
    return sign(UpdateMessage(version, platform, sha));
  }
  UpdateKey publicKey{};

 private:
  unsigned char secret_[crypto_sign_SECRETKEYBYTES];
};

const std::string kPlatform(platformKey());
// Nothing is downloaded in these tests, so the digest need not belong to a real file; it only has
// to agree between the entry and the signed text.
const std::string kSha = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// The second platform is there to be ignored: it has no signature, and its address must never turn
// up in a record.
Json manifestWithEntry(const std::string& version, const Json& entry) {
  return Json{
      {"version", version},
      {"notes", "Faster PDF export."},
      {"downloadUrl", "https://example.test/download"},
      {"platforms", {{kPlatform, entry}, {"plan9-mips", {{"url", "https://example.test/p9"}}}}}};
}

// The version signed here is independent of the one in the surrounding manifest, which lets a row
// pair a genuine signature with the wrong version.
Json signedEntry(const TestSigner& signer, const std::string& version,
                 const std::string& sha = kSha) {
  return Json{{"url", "https://example.test/tavrin-linux.tar.gz"},
              {"sha256", sha},
              {"signature", signer.signEntry(version, kPlatform, sha)}};
}

// Comparing the JSON text covers the whole record in one expectation and shows both sides readably
// on failure.
std::string dumpInfo(const UpdateInfo& info) { return jsonCompact(toJson(info)); }

// The record when nothing beyond the fetch succeeded.
UpdateInfo bareInfo(std::string error) {
  UpdateInfo info;
  info.Current = "0.2.1";
  info.Platform = kPlatform;
  info.Error = std::move(error);
  return info;
}

UpdateInfo manifestInfo(std::string downloadUrl, bool verified, std::string error) {
  UpdateInfo info = bareInfo(std::move(error));
  // Since 0.3.0 is newer than the running 0.2.1, UpToDate keeps its default of false.
  info.Latest = "0.3.0";
  info.Notes = "Faster PDF export.";
  info.DownloadURL = std::move(downloadUrl);
  info.Verified = verified;
  return info;
}

// The deadline is a point in time that starts to run here, not when the check begins, so call this
// directly in the argument list.
RequestContext within(Clock::duration limit) { return {Clock::now() + limit, std::nullopt}; }

// A port on 127.0.0.1 that nothing listens on.
int closedPort() {
  // Binding to port 0 makes the kernel pick a free port, which getsockname then reports. As listen
  // is never called, a connection to it is refused rather than left waiting.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Serves exactly hops redirects before target. With prefix "/hop" and 3 hops, /hop0 leads to
// /hop1, /hop1 to /hop2, and /hop2 to target; the caller starts at /hop0.
void redirectChain(LoopbackServer& server, const std::string& prefix, int hops,
                   const std::string& target) {
  for (int i = 0; i < hops; ++i) {
    std::string next = i + 1 == hops ? target : prefix + std::to_string(i + 1);
    // Relative and absolute addresses alternate; both must be followed.
    std::string location = i % 2 == 0 ? next : server.url(next);
    server.serveText(prefix + std::to_string(i), 302, "", "Location: " + location + "\r\n");
  }
}

// ---- The outcome table, each row produced against the loopback server. ----

struct OutcomeCase {
  const char* name;
  // Runs before the check and must register all its routes, on a server and signer made for that
  // row alone.
  std::function<std::string(LoopbackServer&, const TestSigner&)> setUp;  // returns the address
  std::function<UpdateInfo()> expected;
  const char* why;  // part of the error's text that shows the cause; null when no error is due
  // Rows that have to wait the deadline out shorten it; the others finish long before it.
  Clock::duration deadline = 10s;
};
// Test listings show the case name rather than the bytes of the record.
void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class UpdateOutcome : public testing::TestWithParam<OutcomeCase> {};

// Looks at both sides of one check: the error, which keeps the technical cause, and the record,
// which holds the short text for the page. A rejected or absent signature appears only in the
// record, with no error set, so such rows have a null why.
TEST_P(UpdateOutcome, DesktopRecordMatches) {
  const OutcomeCase& c = GetParam();
  LoopbackServer server;
  TestSigner signer;
  std::string address = c.setUp(server, signer);
  auto started = Clock::now();
  CheckResult result = CheckUpdate(within(c.deadline), address, signer.publicKey);
  if (c.why == nullptr) {
    // The message after << is evaluated only on failure, when err does hold a value.
    EXPECT_FALSE(result.err.has_value()) << result.err->message();
  } else {
    // Must be an ASSERT, because the next line reads the error.
    ASSERT_TRUE(result.err.has_value());
    EXPECT_NE(result.err->message().find(c.why), std::string::npos) << result.err->message();
  }
  // Works on the result rather than on result.info directly: a body that cannot be read or decoded
  // leaves info.Error empty, and the page text is filled in at this step.
  UpdateInfo info = updateInfoForPage(result);
  EXPECT_EQ(dumpInfo(info), dumpInfo(c.expected()));
  // Never much past the deadline (a guard against hangs, not a speed figure).
  EXPECT_LT(Clock::now() - started, c.deadline + 5s);
}

std::string serveManifest(LoopbackServer& server, const Json& manifest) {
  server.serveText("/desktop/latest.json", 200, manifest.dump());
  return server.url("/desktop/latest.json");
}

// The rows follow the stages of a check: address, connection, redirects, body, status, decoding,
// platform entry, signature. "offline" stands for no final answer at all; "could not reach the
// update server" covers a malformed address and a body that fails to arrive whole or to decode.
const OutcomeCase kOutcomes[] = {
    {"MalformedAddress",
     [](LoopbackServer&, const TestSigner&) { return std::string("http://[::1/x"); },
     [] { return bareInfo("could not reach the update server"); }, "malformed address"},
    {"AddressWithLeadingBlankIsUsedUntrimmed",
     [](LoopbackServer& s, const TestSigner&) { return " " + s.url("/desktop/latest.json"); },
     [] { return bareInfo("could not reach the update server"); }, "malformed address"},
    {"ConnectionRefused",
     [](LoopbackServer&, const TestSigner&) {
       return "http://127.0.0.1:" + std::to_string(closedPort()) + "/desktop/latest.json";
     },
     [] { return bareInfo("offline"); }, "connect"},
    {"UnsupportedScheme",
     [](LoopbackServer&, const TestSigner&) { return std::string("file:///etc/hostname"); },
     [] { return bareInfo("offline"); }, "not supported"},
    {"NoAnswerBeforeTheDeadline",
     [](LoopbackServer& s, const TestSigner&) {
       // The request is accepted and read but no status line follows, so only the deadline can end
       // the wait.
       s.route("/slow", [](Connection& c) { c.stall(); });
       return s.url("/slow");
     },
     [] { return bareInfo("offline"); }, "deadline", 300ms},
    {"ElevenRedirects",
     [](LoopbackServer& s, const TestSigner& signer) {
       // A valid manifest waits at the end of the chain, so the number of redirects is the only
       // thing that can fail. ValidSignatureAfterTenRedirects is the same set-up one hop shorter.
       serveManifest(s, manifestWithEntry("0.3.0", signedEntry(signer, "0.3.0")));
       redirectChain(s, "/hop", 11, "/desktop/latest.json");
       return s.url("/hop0");
     },
     [] { return bareInfo("offline"); }, "stopped after 10 redirects"},
    {"BodyStallsPastTheDeadline",
     [](LoopbackServer& s, const TestSigner&) {
       s.route("/half", [](Connection& c) {
         // The headers arrive in time, which moves the timeout into the body stage and changes the
         // page text from "offline".
         c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"version\":");
         c.stall();
       });
       return s.url("/half");
     },
     [] { return bareInfo("could not reach the update server"); }, "deadline", 300ms},
    {"BodyEndsEarly",
     [](LoopbackServer& s, const TestSigner&) {
       // The two bytes sent are valid JSON by themselves; only the promised length of 100 shows
       // that the body was cut off.
       s.route("/short",
               [](Connection& c) { c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{}"); });
       return s.url("/short");
     },
     [] { return bareInfo("could not reach the update server"); }, "remaining"},
    {"NotFound", [](LoopbackServer& s, const TestSigner&) { return s.url("/desktop/latest.json"); },
     [] { return bareInfo("manifest http 404"); }, "manifest http 404"},
    {"RedirectWithoutLocation",
     [](LoopbackServer& s, const TestSigner&) {
       // With no Location there is nowhere to go, so the 302 is reported like any other status
       // that is not a success.
       s.serveText("/moved", 302, "");
       return s.url("/moved");
     },
     [] { return bareInfo("manifest http 302"); }, "manifest http 302"},
    {"ServerErrorWithAManifestBody",
     [](LoopbackServer& s, const TestSigner& signer) {
       // The body would pass every later step, so this row shows that the status is decided first.
       s.serveText("/err", 503, manifestWithEntry("0.3.0", signedEntry(signer, "0.3.0")).dump());
       return s.url("/err");
     },
     [] { return bareInfo("manifest http 503"); }, "manifest http 503"},
    {"NotJson",
     [](LoopbackServer& s, const TestSigner&) {
       s.serveText("/desktop/latest.json", 200, "<html>maintenance</html>");
       return s.url("/desktop/latest.json");
     },
     [] { return bareInfo("could not reach the update server"); }, "manifest"},
    {"VersionIsNotText",
     [](LoopbackServer& s, const TestSigner&) {
       return serveManifest(s, Json{{"version", 3}});
     },
     [] { return bareInfo("could not reach the update server"); }, "\"version\" is not a string"},
    {"BodyOverOneMebibyte",
     [](LoopbackServer& s, const TestSigner&) {
       // The notes alone use up the limit, so the quote and brace that close the text fall outside
       // it. The reader keeps 1048576 bytes and the parser reports the end of input one column
       // later, at 1048577.
       std::string notes(kMaxManifestBytes, 'x');
       return serveManifest(s, Json{{"version", "0.3.0"}, {"notes", notes}});
     },
     [] { return bareInfo("could not reach the update server"); }, "column 1048577"},
    {"NoEntryForThisPlatform",
     [](LoopbackServer& s, const TestSigner&) {
       Json m = manifestWithEntry("0.3.0", {});
       // The entry of the other platform remains, so the lookup has to go by key. With no entry of
       // our own the record offers the general download page and no error.
       m["platforms"].erase(kPlatform);
       return serveManifest(s, m);
     },
     [] { return manifestInfo("https://example.test/download", false, ""); }, nullptr},
    {"NoPlatformsAtAll",
     [](LoopbackServer& s, const TestSigner&) {
       Json m = manifestWithEntry("0.3.0", {});
       m.erase("platforms");
       return serveManifest(s, m);
     },
     [] { return manifestInfo("https://example.test/download", false, ""); }, nullptr},
    {"EntryWithoutSignature",
     [](LoopbackServer& s, const TestSigner&) {
       // Once an entry exists its url is used even when empty; the general download page is not a
       // substitute.
       return serveManifest(s, manifestWithEntry("0.3.0", {{"url", ""}, {"sha256", kSha}}));
     },
     [] { return manifestInfo("", false, "manifest has no signature for this platform"); },
     nullptr},
    {"TamperedDigest",
     [](LoopbackServer& s, const TestSigner& signer) {
       Json entry = signedEntry(signer, "0.3.0");
       // Swaps the leading 9 for a 0. The digest is still 64 hex digits, so nothing but the
       // signature can tell.
       entry["sha256"] = "0" + kSha.substr(1);
       return serveManifest(s, manifestWithEntry("0.3.0", entry));
     },
     [] {
       return manifestInfo("https://example.test/tavrin-linux.tar.gz", false,
                           "update signature rejected");
     },
     nullptr},
    {"TamperedVersion",
     [](LoopbackServer& s, const TestSigner& signer) {
       // A genuine signature for 0.2.9 must not vouch for a manifest that calls itself 0.3.0;
       // otherwise an old build could be offered as a new one.
       return serveManifest(s, manifestWithEntry("0.3.0", signedEntry(signer, "0.2.9")));
     },
     [] {
       return manifestInfo("https://example.test/tavrin-linux.tar.gz", false,
                           "update signature rejected");
     },
     nullptr},
    {"SignatureDoesNotDecode",
     [](LoopbackServer& s, const TestSigner& signer) {
       Json entry = signedEntry(signer, "0.3.0");
       // "==" is the correct padding for 64 bytes in padded base64, but the format here is the
       // unpadded one, so the text is refused rather than tolerated.
       entry["signature"] = entry["signature"].get<std::string>() + "==";
       return serveManifest(s, manifestWithEntry("0.3.0", entry));
     },
     [] {
       return manifestInfo("https://example.test/tavrin-linux.tar.gz", false,
                           "update signature rejected");
     },
     nullptr},
    {"ValidSignature",
     [](LoopbackServer& s, const TestSigner& signer) {
       return serveManifest(s, manifestWithEntry("0.3.0", signedEntry(signer, "0.3.0")));
     },
     [] { return manifestInfo("https://example.test/tavrin-linux.tar.gz", true, ""); }, nullptr},
    {"ValidSignatureAfterTenRedirects",
     [](LoopbackServer& s, const TestSigner& signer) {
       serveManifest(s, manifestWithEntry("0.3.0", signedEntry(signer, "0.3.0")));
       // Ten is the most that is followed: /hop0 to /hop9, then the manifest.
       redirectChain(s, "/hop", 10, "/desktop/latest.json");
       return s.url("/hop0");
     },
     [] { return manifestInfo("https://example.test/tavrin-linux.tar.gz", true, ""); }, nullptr},
    {"UnknownMembersAreIgnored",
     [](LoopbackServer& s, const TestSigner& signer) {
       Json m = manifestWithEntry("0.3.0", signedEntry(signer, "0.3.0"));
       // The signature covers version, platform and digest, not the bytes of the manifest, so
       // members added after signing leave it valid.
       m["channel"] = {{"beta", true}};
       m["platforms"][kPlatform]["size"] = 12345;
       return serveManifest(s, m);
     },
     [] { return manifestInfo("https://example.test/tavrin-linux.tar.gz", true, ""); }, nullptr},
};

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Rows, UpdateOutcome, testing::ValuesIn(kOutcomes),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The body limit and the stages behind the messages. ----

TEST(UpdateCheck, BodyIsReadUpToTheLimitAndNoFurther) {
  LoopbackServer server;
  TestSigner signer;
  // Exactly 1 MiB of valid manifest still decodes.
  Json m = manifestWithEntry("0.3.0", signedEntry(signer, "0.3.0"));
  std::string exact = m.dump();
  // Pads with blanks before the closing brace, where JSON allows them: a manifest of 600 bytes
  // would get 1047976 blanks and come to 1048576. The manifest must be shorter than the limit, or
  // the unsigned subtraction wraps round.
  exact.insert(exact.size() - 1, std::string(kMaxManifestBytes - exact.size(), ' '));
  server.serveText("/exact", 200, exact);
  // An endless body is cut at the limit: the check ends with a decode failure, not the deadline.
  server.route("/endless", [](Connection& c) {
    // Without a Content-Length the body lasts until the connection closes, so the client gets no
    // advance notice of its size.
    c.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"notes\":\"");
    std::string chunk(64 * 1024, 'x');
    // Ends when the client hangs up and a send fails. If the client kept reading, this handler
    // would never return and the server's destructor would wait for its thread forever.
    while (c.send(chunk)) {
    }
  });

  CheckResult ok = CheckUpdate(within(10s), server.url("/exact"), signer.publicKey);
  EXPECT_FALSE(ok.err.has_value());
  EXPECT_TRUE(ok.info.Verified);

  CheckResult cut = CheckUpdate(within(10s), server.url("/endless"), signer.publicKey);
  ASSERT_TRUE(cut.err.has_value());
  EXPECT_NE(cut.err->message().find("manifest"), std::string::npos) << cut.err->message();
  // The bare result carries no page text for a decoding failure; updateInfoForPage supplies it
  // later.
  EXPECT_EQ(cut.info.Error, "");
}

TEST(UpdateCheck, CancellationEndsAWaitingCheckAtOnce) {
  LoopbackServer server;
  server.route("/slow", [](Connection& c) { c.stall(); });
  // The deadline lies well beyond the 30 s allowed below, so an early return can only come from
  // the cancellation.
  RequestContext ctx{Clock::now() + 60s, CancelToken()};
  std::thread canceller([&] {
    // Waiting for the request to arrive makes sure the check is already waiting for its answer
    // when it is cancelled, not still on its way there.
    if (server.awaitRequest("/slow")) ctx.cancel->cancel();
  });
  auto started = Clock::now();
  CheckResult r = CheckUpdate(ctx, server.url("/slow"), TestSigner().publicKey);
  // Join before the first ASSERT: leaving the function with a joinable thread would end the whole
  // test program.
  canceller.join();
  EXPECT_EQ(r.info.Error, "offline");
  ASSERT_TRUE(r.err.has_value());
  EXPECT_LT(Clock::now() - started, 30s);
}

TEST(UpdateCheck, RequestIsAPlainGet) {
  LoopbackServer server;
  server.serveText("/desktop/latest.json", 200, "{}");
  CheckUpdate(within(10s), server.url("/desktop/latest.json"), TestSigner().publicKey);
  // Header names may come in either case, so the head is lowered before the search. The path is
  // lower case already and is not changed by this.
  std::string head = asciiLower(server.requestHead("/desktop/latest.json"));
  EXPECT_TRUE(head.starts_with("get /desktop/latest.json http/1.1\r\n")) << head;
  // Nothing of our own: no body, no cookies, no credentials, no caching or encoding wishes.
  for (const char* header :
       {"content-length:", "cookie:", "authorization:", "cache-control:", "accept-encoding:"}) {
    EXPECT_EQ(head.find(header), std::string::npos) << header;
  }
}

TEST(UpdateCheck, LoopbackIsNeverSentThroughAProxy) {
  LoopbackServer server;
  server.serveText("/desktop/latest.json", 200, R"({"version":"0.2.1"})");
  // Nothing listens at the proxy's address, so a request sent through it would fail; success
  // proves that the connection was direct.
  std::string proxy = "http://127.0.0.1:" + std::to_string(closedPort());
  const char* saved = std::getenv("http_proxy");
  // Copied because setenv may invalidate the pointer that getenv returned.
  std::string savedValue = saved != nullptr ? saved : "";
  setenv("http_proxy", proxy.c_str(), 1);
  CheckResult r =
      CheckUpdate(within(10s), server.url("/desktop/latest.json"), TestSigner().publicKey);
  // The environment belongs to the whole process, so it is put back before any expectation. An
  // unset variable is removed again rather than left empty.
  if (saved != nullptr) {
    setenv("http_proxy", savedValue.c_str(), 1);
  } else {
    unsetenv("http_proxy");
  }
  EXPECT_FALSE(r.err.has_value()) << r.err->message();
  EXPECT_TRUE(r.info.UpToDate);
}

// ---- Versions as served in a manifest. ----

TEST(UpdateCheck, ManifestVersionsAgainstOurs) {
  struct Case {
    const char* version;
    bool upToDate;
  };
  const Case cases[] = {
      {"0.2.1", true}, {"v0.2.1", true},      {"0.2", true},    {" 0.2.1\n", true},
      {"V1.0", true},  {"0.2.1.0", true},     {"0.2.2", false}, {"0.10", false},
      {"1", false},    {"0.3.0-beta", false}, {"", true},       {"0.2.-1", true},
  };
  LoopbackServer server;
  TestSigner signer;
  for (const Case& c : cases) {
    // Registering the path again replaces the previous round's answer.
    server.serveText("/desktop/latest.json", 200,
                     manifestWithEntry(c.version, signedEntry(signer, c.version)).dump());
    CheckResult r = CheckUpdate(within(10s), server.url("/desktop/latest.json"), signer.publicKey);
    EXPECT_EQ(r.info.UpToDate, c.upToDate) << '"' << c.version << '"';
    // The version is shown exactly as served, blanks and line end included, and the signature is
    // checked over that same untouched text.
    EXPECT_EQ(r.info.Latest, c.version);
    EXPECT_TRUE(r.info.Verified) << c.version;
  }
}

TEST(UpdateVersions, PartsAreSignedDecimalsClampedTo64Bits) {
  struct Case {
    const char* text;
    std::vector<int64_t> parts;
  };
  // One lower-case v is dropped from the front, then the text is split at the dots. A part that is
  // not wholly a signed decimal counts as 0, so "2x" gives 0, not 2, and "1..2." has four parts.
  // Numbers out of range stop at the nearest 64-bit limit.
  const Case cases[] = {
      {"", {0}},
      {"v1.2", {1, 2}},
      {"vv1", {0}},
      {"V1.0", {0, 0}},
      {"+3.-4", {3, -4}},
      {"1..2.", {1, 0, 2, 0}},
      {"1. 2", {1, 0}},
      {"1.2x.+.-", {1, 0, 0, 0}},
      {"99999999999999999999", {INT64_MAX}},
      {"9223372036854775807.9223372036854775808", {INT64_MAX, INT64_MAX}},
      {"-9223372036854775808.-99999999999999999999", {INT64_MIN, INT64_MIN}},
  };
  for (const Case& c : cases) EXPECT_EQ(splitVer(c.text), c.parts) << '"' << c.text << '"';
  // The shorter version is filled up with zeros, so the fourth part decides: 1 against 0.
  EXPECT_EQ(compareVersion("1.0.0.1", "1"), 1);
  EXPECT_EQ(compareVersion("1", "1.0.0.1"), -1);
  EXPECT_EQ(compareVersion("-1", "0"), -1);
  // The first number is clamped to INT64_MAX, which is the second, so they compare as equal.
  EXPECT_EQ(compareVersion("99999999999999999999", "9223372036854775807"), 0);
}

// ---- Signatures. ----

TEST(UpdateSignature, ExactMessageAndUnpaddedBase64Url) {
  TestSigner signer;
  const std::string good = signer.signEntry("0.3.0", "linux-amd64", kSha);
  std::string folded = good.substr(0, 40) + "\r\n" + good.substr(40) + "\n";
  std::string padded = good + "==";
  std::string standardAlphabet = good;
  // Turns the URL alphabet into the standard one, which differs in these two characters only.
  for (char& ch : standardAlphabet) ch = ch == '-' ? '+' : ch == '_' ? '/' : ch;
  struct Case {
    const char* name;
    std::string version, platform, sha, signature;
    bool ok;
  };
  // Apart from the signature's own line breaks nothing is normalised: letter case, a leading v or
  // a trailing line end makes a different message. The short text decodes to 60 bytes and the long
  // one to more than the required 64.
  const Case cases[] = {
      {"valid", "0.3.0", "linux-amd64", kSha, good, true},
      {"line breaks inside are skipped", "0.3.0", "linux-amd64", kSha, folded, true},
      {"padding is refused", "0.3.0", "linux-amd64", kSha, padded, false},
      {"other platform", "0.3.0", "windows-amd64", kSha, good, false},
      {"digest in upper case", "0.3.0", "linux-amd64", "9F86" + kSha.substr(4), good, false},
      {"version with a v", "v0.3.0", "linux-amd64", kSha, good, false},
      {"trailing line end in the signed text", "0.3.0", "linux-amd64", kSha,
       signer.sign(UpdateMessage("0.3.0", "linux-amd64", kSha) + "\n"), false},
      {"too short", "0.3.0", "linux-amd64", kSha, good.substr(0, 80), false},
      {"too long", "0.3.0", "linux-amd64", kSha, good + "AAAA", false},
      {"empty", "0.3.0", "linux-amd64", kSha, "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(verifyUpdate(c.version, c.platform, c.sha, c.signature, signer.publicKey), c.ok)
        << c.name;
  }
  // The key is new in every run, so the signature may happen to contain neither character. Both
  // alphabets then give the same text, which would rightly be accepted.
  if (good.find_first_of("-_") != std::string::npos) {
    EXPECT_FALSE(verifyUpdate("0.3.0", "linux-amd64", kSha, standardAlphabet, signer.publicKey));
  }
  EXPECT_FALSE(verifyUpdate("0.3.0", "linux-amd64", kSha, good, TestSigner().publicKey))
      << "other key";
  EXPECT_EQ(UpdateMessage("1.0", "linux-amd64", "ab"), "1.0\nlinux-amd64\nab");
}

TEST(UpdateSignature, BuiltInKeyIsUsedByDefault) {
  TestSigner signer;
  std::string sig = signer.signEntry("0.3.0", kPlatform, kSha);
  // A key made now cannot be the built-in one.
  EXPECT_FALSE(verifyUpdate("0.3.0", kPlatform, kSha, sig));
  EXPECT_NE(builtInUpdateKey(), UpdateKey{});
}

// ---- The record and the desktop operation. ----

TEST(UpdateRecord, JsonHasEveryMemberInDeclarationOrder) {
  EXPECT_EQ(jsonCompact(toJson(UpdateInfo{})),
            R"({"current":"","latest":"","notes":"","downloadUrl":"","platform":"",)"
            R"("verified":false,"upToDate":false,"error":""})");
  UpdateInfo info = manifestInfo("https://x.test/a?b=1&c=<2>", true, "");
  EXPECT_EQ(jsonCompact(toJson(info)),
            R"({"current":"0.2.1","latest":"0.3.0","notes":"Faster PDF export.",)"
            R"("downloadUrl":"https://x.test/a?b=1\u0026c=\u003c2\u003e","platform":")" +
                kPlatform + R"(","verified":true,"upToDate":false,"error":""})");
}

TEST(UpdateAddress, BlankMeansTheDefault) {
  // Ties this test to one platform: a build for another needs its own expected value here.
  EXPECT_EQ(platformKey(), "linux-amd64");
  EXPECT_EQ(manifestAddress(""), defaultUpdateURL());
  EXPECT_EQ(manifestAddress(" \t\n"), defaultUpdateURL());
  // Blanks decide only whether an address was given at all. One that was given is passed on
  // untrimmed, which is why the leading-blank row above ends as malformed.
  EXPECT_EQ(manifestAddress(" http://x.test/m.json "), " http://x.test/m.json ");
  EXPECT_TRUE(defaultUpdateURL().starts_with("https://"));
  EXPECT_TRUE(defaultUpdateURL().ends_with("/desktop/latest.json"));
}

// ---- HTTPS: a certificate nobody vouches for is refused. ----

// A child process with its standard output (and error) on a pipe.
class Child {
 public:
  explicit Child(std::vector<std::string> args, const std::string& dir) {
    int fds[2];
    // Both ends close on exec, so the child keeps just the copies made as 1 and 2, which dup2
    // leaves open. If the pipe fails, started() reports false.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::vector<char*> argv;
    // The pointers lead into args, taken by value, which lives until the constructor returns and
    // so outlasts the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent's write end is closed by now; if it stayed open, reading would never see the end
    // of the output after the child exits.
    out_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      // Reaps the child after the signal, so no zombie is left behind and the folder it runs in is
      // no longer in use.
      wait();
    }
    if (out_ >= 0) ::close(out_);
  }
  bool started() const { return pid_ > 0; }
  // Reads output until a line starting with prefix arrives; returns that line.
  std::string awaitLine(std::string_view prefix) {
    char buf[256];
    for (;;) {
      // Uses up the complete lines already held before reading more, as one read may bring several
      // lines or part of one. What follows the matching line stays in pending_ for the next call.
      for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        if (line.starts_with(prefix)) return line;
      }
      pollfd p{out_, POLLIN, 0};
      // The 20 seconds apply to each wait for more output, not to the whole call. A timeout, an
      // error or the end of output gives an empty line, which callers must check for.
      if (::poll(&p, 1, 20000) <= 0) return {};
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return {};
      pending_.append(buf, static_cast<size_t>(n));
    }
  }
  int wait() {
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
    // Forgets the number once reaped, so the destructor cannot signal an unrelated process that
    // has since received it.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;
};

TEST(UpdateCheck, SelfSignedCertificateIsRefused) {
  if (std::system("command -v openssl >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs openssl (package openssl)";
  }
  testutil::TempDir dir;
  Child req({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", "key.pem", "-out", "cert.pem", "-days", "1", "-subj",
             "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
            dir.path());
  ASSERT_EQ(req.wait(), 0);
  // Port 0 lets the system choose. With -www the server would answer a request with a page, so
  // accepting the certificate would not end as "offline".
  Child server({"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", "cert.pem", "-key",
                "key.pem", "-www"},
               dir.path());
  ASSERT_TRUE(server.started());
  std::string accept = server.awaitLine("ACCEPT ");
  ASSERT_FALSE(accept.empty()) << "openssl s_server did not start";
  std::string port = accept.substr(accept.rfind(':') + 1);

  CheckResult r = CheckUpdate(within(10s), "https://127.0.0.1:" + port + "/desktop/latest.json",
                              TestSigner().publicKey);
  EXPECT_EQ(dumpInfo(updateInfoForPage(r)), dumpInfo(bareInfo("offline")));
  ASSERT_TRUE(r.err.has_value());
  // The page text is the same as for a refused connection, so the cause has to be looked for in
  // the error.
  EXPECT_NE(r.err->message().find("certificate"), std::string::npos) << r.err->message();
}

// ---- Malformed manifests never crash the decoder (run under the sanitizers too). ----

TEST(UpdateManifest, MalformedBodiesAreErrorsNotCrashes) {
  // A null member is allowed, so the row with a null version fails on its notes. The text with a
  // zero byte needs its length of 17 given, or it would end at that byte. The long runs of
  // brackets would exhaust the stack of a decoder that recurses without a limit.
  const std::string bad[] = {
      "",
      "{",
      "[]",
      "\"0.3.0\"",
      "42",
      R"({"version":"0.3.0")",
      R"({"version":null,"notes":["a"]})",
      R"({"platforms":[]})",
      R"({"platforms":{"linux-amd64":"x"}})",
      R"({"platforms":{"linux-amd64":{"signature":7}}})",
      std::string("{\"version\":\"a\0b\"}", 17),
      std::string(200000, '[') + std::string(200000, ']'),
      "{\"platforms\":" + std::string(100000, '['),
      R"({"version":"1"} {"version":"2"})",
  };
  for (const std::string& body : bad) {
    EXPECT_FALSE(decodeManifest(body).has_value()) << body.substr(0, 60);
  }
  // Text that is not valid UTF-8 is refused by the JSON reader; only the absence of a crash
  // matters.
  for (const char* odd :
       {"{\"version\":\"a\xff\"}", R"({"version":"\ud800"})", "{\"notes\":\"\xc3\"}"}) {
    (void)decodeManifest(odd);
  }

  // Null reads as absent at each level: the version becomes empty, a null platform still counts as
  // an entry but with empty fields, and members not known to the decoder may hold anything.
  auto ok = decodeManifest(
      R"({"version":null,"platforms":{"linux-amd64":null,"x":{"url":null}},"extra":[1,{}]})");
  ASSERT_TRUE(ok.has_value()) << ok.error().message();
  EXPECT_EQ(ok->Version, "");
  // Must be an ASSERT, since at() throws when the entry is missing.
  ASSERT_EQ(ok->Platforms.count("linux-amd64"), 1u);
  EXPECT_EQ(ok->Platforms.at("linux-amd64").Signature, "");
  EXPECT_TRUE(decodeManifest("null").has_value());
}

}  // namespace
}  // namespace tavrin::engine
