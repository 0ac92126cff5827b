#include "pdf/remote_fetch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "pdf/print_guard.h"
#include "testing/loopback_server.h"

namespace tavrin::convert {
namespace {

namespace ip = boost::asio::ip;
using testutil::LoopbackServer;

// Loopback servers stand in for hosts on the internet: only 127.0.0.1 is open.
std::optional<ip::address> onlyLoopback(const std::string& host) {
  if (host == "127.0.0.1") return ip::make_address("127.0.0.1");
  return std::nullopt;
}

FetchContext within(std::chrono::seconds limit) {
  return {std::chrono::steady_clock::now() + limit, -1, {}};
}

TEST(RemoteFetch, GivesStatusTypeAndBody) {
  LoopbackServer server;
  server.serveText("/a.png", 200, "PNGBYTES", "Content-Type: image/png\r\n");
  server.serveText("/gone.png", 404, "nothing here", "Content-Type: text/plain\r\n");
  auto found = fetchRemote(server.url("/a.png"), onlyLoopback, within(std::chrono::seconds(20)));
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ(found->status, 200);
  EXPECT_EQ(found->contentType, "image/png");
  EXPECT_EQ(found->body, "PNGBYTES");
  auto missing =
      fetchRemote(server.url("/gone.png"), onlyLoopback, within(std::chrono::seconds(20)));
  ASSERT_TRUE(missing) << missing.error().message();
  EXPECT_EQ(missing->status, 404);
}

// Every hop is put to the same check: a redirect may lead to an allowed host, never to a
// closed one, whatever the address looks like.
TEST(RemoteFetch, RedirectsAreCheckedHopByHop) {
  LoopbackServer server;
  server.serveText("/final.png", 200, "FINAL", "Content-Type: image/png\r\n");
  server.serveText("/hop", 302, "", "Location: /final.png\r\n");
  server.serveText(
      "/out", 301, "",
      "Location: http://localhost:" + std::to_string(server.port()) + "/final.png\r\n");
  server.serveText("/file", 302, "", "Location: file:///etc/passwd\r\n");
  server.serveText("/loop", 302, "", "Location: /loop\r\n");
  struct Case {
    const char* path;
    std::optional<std::string> body;  // nothing: the fetch fails
  } cases[] = {
      {"/hop", "FINAL"},
      {"/out", std::nullopt},
      {"/file", std::nullopt},
      {"/loop", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = fetchRemote(server.url(c.path), onlyLoopback, within(std::chrono::seconds(20)));
    ASSERT_EQ(got.has_value(), c.body.has_value())
        << c.path << (got ? "" : ": " + got.error().message());
    if (got) {
      EXPECT_EQ(got->body, *c.body) << c.path;
    }
  }
  auto hits = server.hits();
  EXPECT_EQ(std::count(hits.begin(), hits.end(), "GET /final.png HTTP/1.1"), 1);
}

TEST(RemoteFetch, ABodyOverTheCapFailsInsteadOfArrivingCut) {
  LoopbackServer server;
  server.serveText("/big.png", 200, std::string(5000, 'x'), "Content-Type: image/png\r\n");
  FetchLimits limits;
  limits.maxBytes = 4096;
  auto got =
      fetchRemote(server.url("/big.png"), onlyLoopback, within(std::chrono::seconds(20)), limits);
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().message().find("response too large"), std::string::npos)
      << got.error().message();
  limits.maxBytes = 5000;
  EXPECT_TRUE(
      fetchRemote(server.url("/big.png"), onlyLoopback, within(std::chrono::seconds(20)), limits));
}

// A name is connected to at the address it was checked at; the resolver is not asked again,
// so a second answer that leads to a local service (DNS rebinding) is never used.
TEST(RemoteFetch, ANameIsConnectedToAtItsCheckedAddressOnly) {
  testutil::RecordingServer local;
  int lookups = 0;
  RequestGuard guard("", "", [&](const std::string&) -> AddressList {
    return {ip::make_address(lookups++ == 0 ? "93.184.216.34" : "127.0.0.1")};
  });
  AddressFor addressFor = [&](const std::string& host) { return guard.addressFor(host); };
  FetchLimits limits;
  limits.connectLimit = std::chrono::milliseconds(500);
  std::string url = "http://rebind.test:" + std::to_string(local.port()) + "/secret";
  for (int attempt = 0; attempt < 2; ++attempt) {
    (void)fetchRemote(url, addressFor, within(std::chrono::seconds(2)), limits);
  }
  EXPECT_EQ(lookups, 1);
  EXPECT_EQ(local.hits(), std::vector<std::string>{});

  // The same pinning is how a name reaches its address at all: no lookup of its own.
  AddressFor pinned = [](const std::string& host) -> std::optional<ip::address> {
    if (host == "pinned.test") return ip::make_address("127.0.0.1");
    return std::nullopt;
  };
  auto got = fetchRemote("http://pinned.test:" + std::to_string(local.port()) + "/page", pinned,
                         within(std::chrono::seconds(20)));
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(local.hits(), std::vector<std::string>{"GET /page HTTP/1.1"});
}

// A fetch for a browser that has gone stops at once instead of running to its deadline.
TEST(RemoteFetch, StopsWhenNoLongerWanted) {
  testutil::SilentServer server;
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], "x", 1), 1);
  FetchContext context = within(std::chrono::seconds(300));
  context.abortFd = ends[0];
  auto got = fetchRemote(server.url("/never.png"), onlyLoopback, context);
  ::close(ends[0]);
  ::close(ends[1]);
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().message().find("no longer wanted"), std::string::npos)
      << got.error().message();
}

}  // namespace
}  // namespace tavrin::convert
