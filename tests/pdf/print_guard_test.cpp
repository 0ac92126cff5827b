#include "pdf/print_guard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "pdf_test_env.h"

namespace tavrin::convert {
namespace {

namespace ip = boost::asio::ip;
using testing::TempFolder;

TEST(PrintGuard, OnlyPublicAddressesArePublic) {
  struct Case {
    const char* address;
    bool isPublic;
  } cases[] = {
      {"93.184.216.34", true},
      {"8.8.8.8", true},
      {"2606:4700::1111", true},
      {"127.0.0.1", false},
      {"127.45.6.7", false},
      {"0.0.0.0", false},
      {"10.1.2.3", false},
      {"172.16.0.1", false},
      {"172.31.255.255", false},
      {"172.32.0.1", true},
      {"192.168.1.1", false},
      {"169.254.169.254", false},
      {"100.64.0.1", false},
      {"224.0.0.1", false},
      {"255.255.255.255", false},
      {"::1", false},
      {"::", false},
      {"fe80::1", false},
      {"fd00::1", false},
      {"fc12::1", false},
      {"ff02::1", false},
      {"::ffff:127.0.0.1", false},
      {"::ffff:10.0.0.1", false},
      {"::ffff:8.8.8.8", true},
      {"::127.0.0.1", false},
      {"64:ff9b::7f00:1", false},
      {"64:ff9b::808:808", true},
      // Documentation, benchmarking and the old 6to4 relays.
      {"192.0.2.2", false},
      {"198.51.100.7", false},
      {"203.0.113.9", false},
      {"198.18.0.1", false},
      {"198.19.255.255", false},
      {"198.20.0.1", true},
      {"192.88.99.1", false},
      {"192.0.3.1", true},
      {"203.0.114.1", true},
      {"2001:db8::1", false},
      {"2001:db9::1", true},
      // IPv6 that leads to IPv4: 6to4, local NAT64, Teredo.
      {"2002:7f00:1::1", false},
      {"2002:c000:202::1", false},
      {"2002:808:808::1", true},
      {"64:ff9b:1::a00:1", false},
      {"2001:0:4136:e378::1", false},
      {"2001:1ff::1", false},
      {"2001:200::1", true},
      // Outside global unicast: reserved.
      {"100::1", false},
      {"4000::1", false},
      {"fec0::1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isPublicAddress(ip::make_address(c.address)), c.isPublic) << c.address;
  }
}

TEST(PrintGuard, TheMachinesOwnAddressesAreRecognisedInEveryForm) {
  AddressList own = {ip::make_address("8.8.8.8"), ip::make_address("2606:4700::1"),
                     ip::make_address("fe80::1%1")};
  struct Case {
    const char* address;
    bool own;
  } cases[] = {
      {"8.8.8.8", true},         {"::ffff:8.8.8.8", true}, {"64:ff9b::808:808", true},
      {"2002:808:808::1", true}, {"2606:4700::1", true},   {"fe80::1", true},
      {"8.8.4.4", false},        {"2606:4700::2", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isOwnAddress(ip::make_address(c.address), own), c.own) << c.address;
  // Loopback is always among them.
  EXPECT_TRUE(isOwnAddress(ip::make_address("127.0.0.1"), interfaceAddresses()));
}

TEST(PrintGuard, FileUrlsGiveTheirLocalPath) {
  struct Case {
    const char* url;
    std::optional<std::string> path;
  } cases[] = {
      {"file:///tmp/a.png", "/tmp/a.png"},
      {"FILE:///tmp/a.png", "/tmp/a.png"},
      {"file://localhost/tmp/a.png", "/tmp/a.png"},
      {"file:///tmp/my%20pics/a.png?x=1#top", "/tmp/my pics/a.png"},
      {"file:///tmp/%2e%2e/etc/passwd", "/tmp/../etc/passwd"},
      {"file:///tmp/100%", "/tmp/100%"},
      {"file:///tmp/a%00.png", std::nullopt},
      {"file://server/share/a.png", std::nullopt},
      {"http:///tmp/a.png", std::nullopt},
      {"file:", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(fileUrlPath(c.url), c.path) << c.url;
}

TEST(PrintGuard, HostsComeWithoutUserPortOrBrackets) {
  struct Case {
    const char* url;
    const char* host;
  } cases[] = {
      {"http://example.com/a.png", "example.com"},
      {"https://user:pw@example.com:8443/a.png", "example.com"},
      {"http://[::1]:8080/x", "::1"},
      {"http://127.0.0.1?x", "127.0.0.1"},
      {"http://", ""},
      {"nonsense", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(urlHost(c.url), c.host) << c.url;
}

// A document folder with a picture, a sub-folder, a link out of the folder and a FIFO, beside
// a secret outside it.
class RequestGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(doc_ + "/pics");
    std::ofstream(doc_ + "/photo.png") << "png";
    std::ofstream(doc_ + "/pics/inner.jpg") << "jpg";
    std::ofstream(doc_ + "/font.woff2") << "font";
    std::ofstream(root_.path() + "/secret.txt") << "secret";
    std::ofstream(page_) << "<html></html>";
    std::filesystem::create_symlink(root_.path() + "/secret.txt", doc_ + "/shadow.png");
    std::filesystem::create_symlink(doc_ + "/photo.png", root_.path() + "/outside-link.png");
    ::mkfifo((doc_ + "/pipe.png").c_str(), 0600);
  }

  std::string url(const std::string& path) { return "file://" + path; }

  TempFolder root_;
  std::string doc_ = root_.path() + "/doc";
  std::string page_ = root_.path() + "/tavrin-print-1.html";
  // Names resolve without the network: "public.test" is public, "inside.test" has one
  // public and one private address, anything else resolves to nothing.
  HostResolver resolver_ = [](const std::string& host) -> std::vector<ip::address> {
    if (host == "public.test") return {ip::make_address("93.184.216.34")};
    if (host == "inside.test")
      return {ip::make_address("93.184.216.34"), ip::make_address("10.0.0.7")};
    boost::system::error_code ec;
    auto literal = ip::make_address(host, ec);
    if (!ec) return {literal};
    return {};
  };
};

TEST_F(RequestGuardTest, DecidesEachRequest) {
  RequestGuard guard(page_, doc_, resolver_);
  struct Case {
    std::string url;
    const char* type;
    bool mainFrame;
    bool allowed;
  } cases[] = {
      // The page itself, only as the main frame's document.
      {url(page_), "Document", true, true},
      {url(page_), "Document", false, false},
      {"data:image/png;base64,iVBORw0KGgo=", "Image", false, true},
      // Pictures and fonts inside the document folder.
      {url(doc_ + "/photo.png"), "Image", false, true},
      {url(doc_ + "/pics/inner.jpg"), "Image", false, true},
      {url(doc_ + "/font.woff2"), "Font", false, true},
      {url(doc_ + "/pics/../photo.png"), "Image", false, true},
      // Anything else local.
      {url(doc_ + "/photo.png"), "Document", false, false},
      {url(doc_ + "/photo.png"), "Stylesheet", false, false},
      {url(doc_ + "/photo.png"), "Other", false, false},
      {url(doc_ + "/shadow.png"), "Image", false, false},
      {url(doc_ + "/../secret.txt"), "Image", false, false},
      {url(root_.path() + "/outside-link.png"), "Image", false, true},  // leads into the folder
      {url(doc_ + "/pipe.png"), "Image", false, false},
      {url(doc_ + "/missing.png"), "Image", false, false},
      {url(doc_), "Image", false, false},
      {"file:///etc/passwd", "Document", false, false},
      {"file:///etc/", "Document", true, false},
      // The network: pictures, fonts and stylesheets from public hosts only.
      {"http://public.test/a.png", "Image", false, true},
      {"https://public.test/a.woff2", "Font", false, true},
      {"https://public.test/a.css", "Stylesheet", false, true},
      {"https://public.test/frame", "Document", false, false},
      {"https://public.test/data", "XHR", false, false},
      {"https://public.test/data", "Fetch", false, false},
      {"https://public.test/s.js", "Script", false, false},
      {"https://public.test/o", "Object", false, false},
      {"http://127.0.0.1:8080/a.png", "Image", false, false},
      {"http://[::1]:8080/a.png", "Image", false, false},
      {"http://169.254.169.254/latest", "Stylesheet", false, false},
      {"http://inside.test/a.png", "Image", false, false},
      {"http://unknown.test/a.png", "Image", false, false},
      {"ftp://public.test/a.png", "Image", false, false},
      {"blob:file:///x", "Image", false, false},
      {"ws://public.test/", "WebSocket", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(guard.allowRequest(c.url, c.type, c.mainFrame), c.allowed) << c.type << " " << c.url;
  }
}

TEST_F(RequestGuardTest, WithoutADocumentFolderNoLocalPictureLoads) {
  RequestGuard guard(page_, "", resolver_);
  EXPECT_TRUE(guard.allowRequest(url(page_), "Document", true));
  EXPECT_FALSE(guard.allowRequest(url(doc_ + "/photo.png"), "Image", false));
  // The page's own folder is no document folder either.
  std::ofstream(root_.path() + "/beside.png") << "png";
  EXPECT_FALSE(guard.allowRequest(url(root_.path() + "/beside.png"), "Image", false));
}

TEST_F(RequestGuardTest, AnAddressOfThisMachineIsClosedEvenWhenPublic) {
  RequestGuard guard(page_, doc_, resolver_, {ip::make_address("93.184.216.34")});
  EXPECT_FALSE(guard.allowRequest("http://public.test/a.png", "Image", false));
  EXPECT_FALSE(guard.addressFor("93.184.216.34"));
  EXPECT_TRUE(guard.addressFor("8.8.8.8"));
}

TEST_F(RequestGuardTest, AnswersSayWhoLoadsWhat) {
  RequestGuard guard(page_, doc_, resolver_);
  EXPECT_EQ(guard.answer(url(doc_ + "/photo.png"), "Image", false), Answer::Load);
  EXPECT_EQ(guard.answer("data:image/png;base64,iVBORw0KGgo=", "Image", false), Answer::Load);
  EXPECT_EQ(guard.answer("https://public.test/a.png", "Image", false), Answer::Fetch);
  EXPECT_EQ(guard.answer("https://public.test/a.css", "Stylesheet", false), Answer::Fetch);
  EXPECT_EQ(guard.answer("http://inside.test/a.png", "Image", false), Answer::Refuse);
  EXPECT_EQ(guard.answer(url(doc_ + "/secret.txt"), "Document", false), Answer::Refuse);
}

// The main frame loads the page once; whatever it is sent to afterwards, the page itself
// included, leaves the page in place instead of failing into an error page.
TEST_F(RequestGuardTest, TheMainFrameLoadsThePageOnceAndKeepsIt) {
  RequestGuard guard(page_, doc_, resolver_);
  EXPECT_EQ(guard.answer("file:///etc/passwd", "Document", true), Answer::Refuse);
  EXPECT_EQ(guard.answer(url(page_), "Document", true), Answer::Page);
  for (const std::string& later :
       {std::string("file:///etc/passwd"), url(page_), std::string("https://public.test/")}) {
    EXPECT_EQ(guard.answer(later, "Document", true), Answer::KeepPage) << later;
  }
  EXPECT_EQ(guard.answer(url(page_), "Document", false), Answer::Refuse);
}

// A name that resolves to a public address first and to a private one next (DNS rebinding)
// keeps its first verdict and address; a literal is connected to as written.
TEST_F(RequestGuardTest, AHostKeepsTheAddressItWasCheckedAt) {
  int lookups = 0;
  RequestGuard guard(page_, doc_, [&](const std::string& host) -> AddressList {
    if (host == "rebind.test")
      return {ip::make_address(lookups++ == 0 ? "93.184.216.34" : "127.0.0.1")};
    return {ip::make_address("93.184.216.34")};  // vouches for any literal
  });
  EXPECT_EQ(guard.addressFor("rebind.test"), ip::make_address("93.184.216.34"));
  EXPECT_TRUE(guard.allowRequest("http://rebind.test/a.png", "Image", false));
  EXPECT_EQ(guard.addressFor("rebind.test"), ip::make_address("93.184.216.34"));
  EXPECT_EQ(lookups, 1);
  EXPECT_EQ(guard.addressFor("127.0.0.1"), ip::make_address("127.0.0.1"));
  EXPECT_FALSE(guard.addressFor(""));
}

TEST_F(RequestGuardTest, EachHostIsLookedUpOncePerPrint) {
  int lookups = 0;
  RequestGuard guard(page_, doc_, [&](const std::string& host) {
    ++lookups;
    return resolver_(host);
  });
  EXPECT_TRUE(guard.allowRequest("http://public.test/a.png", "Image", false));
  EXPECT_TRUE(guard.allowRequest("http://public.test/b.png", "Image", false));
  EXPECT_FALSE(guard.allowRequest("http://inside.test/a.png", "Image", false));
  EXPECT_FALSE(guard.allowRequest("http://inside.test/b.png", "Image", false));
  EXPECT_EQ(lookups, 2);
}

}  // namespace
}  // namespace tavrin::convert
