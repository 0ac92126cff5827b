// What a printed page gets from the network, with a real browser: what the document may show
// is fetched by tavrin and handed over, the machine's own addresses stay closed even when they
// are public, and the page stays the page whatever it asks the main frame to load.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>

#include "pdf/pdf_export.h"
#include "pdf_test_env.h"
#include "testing/loopback_server.h"

namespace tavrin::convert {
namespace {

namespace ip = boost::asio::ip;
using testing::commandOutput;
using testing::ScopedEnv;
using testing::TempFolder;

// A 3 x 3 PNG.
const std::string kSmallPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x03\x00\x00\x00"
    "\x03"
    "\x08\x02\x00\x00\x00\xd9\x4a\x22\xe8\x00\x00\x00\x10\x49\x44\x41\x54\x78\x9c\x63\x50\x68\x38"
    "\x00"
    "\x41\x0c\x58\x58\x00\xb4\x1e\x0c\x61\xd0\x9c\x8b\x3c\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42"
    "\x60"
    "\x82",
    73);

using PrintNetwork = testing::PrintFixture;

// Pictures and stylesheets (and what those import) from a host the check lets through arrive
// through tavrin's own fetch. A loopback server stands in for the host: the resolver vouches
// for it.
TEST_F(PrintNetwork, AllowedPicturesAndStylesheetsArriveThroughTavrinsFetch) {
  testutil::LoopbackServer server;
  server.serveText("/photo.png", 200, kSmallPng, "Content-Type: image/png\r\n");
  server.serveText("/style.css", 200, "@import \"/more.css\";\n.hidden { display: none; }\n",
                   "Content-Type: text/css\r\n");
  server.serveText("/more.css", 200, ".gone { display: none; }\n", "Content-Type: text/css\r\n");
  server.serveText("/moved.png", 302, "", "Location: /photo.png\r\n");
  std::string page = "<!doctype html><html><head><link rel=\"stylesheet\" href=\"" +
                     server.url("/style.css") +
                     "\"></head><body><p>SHOWN-TEXT</p><p class=\"hidden\">HIDDEN-BY-LINK</p>"
                     "<p class=\"gone\">HIDDEN-BY-IMPORT</p><img src=\"" +
                     server.url("/moved.png") + "\"></body></html>";
  PrintSource source;
  source.resolve = [](const std::string& host) -> AddressList {
    if (host == "127.0.0.1") return {ip::make_address("93.184.216.34")};
    return {};
  };
  auto pdf = HTMLToPDFBytes(page, browser_, source);
  ASSERT_TRUE(pdf) << pdf.error().message();
  std::string text = inspect("pdftotext", *pdf);
  EXPECT_NE(text.find("SHOWN-TEXT"), std::string::npos) << text;
  EXPECT_EQ(text.find("HIDDEN-BY-LINK"), std::string::npos) << text;
  EXPECT_EQ(text.find("HIDDEN-BY-IMPORT"), std::string::npos) << text;
  std::string images = inspect("pdfimages -list", *pdf);
  EXPECT_NE(images.find(" image       3     3 "), std::string::npos) << images;
}

// A document that asks the main frame to go elsewhere still prints itself, every time.
TEST_F(PrintNetwork, APageThatRefreshesElsewherePrintsItself) {
  testutil::RecordingServer server;
  struct Case {
    std::string target;  // the refresh's content attribute
    int runs;
  } cases[] = {
      {"0;url=file:///etc/passwd", 5},
      {"0", 1},
      {"0;url=about:blank", 1},
      {"0;url=" + server.url("/elsewhere"), 1},
      {"0;url=data:text/html,ELSEWHERE", 1},
  };
  for (const auto& c : cases) {
    std::string page = "<!doctype html><html><head><meta http-equiv=\"refresh\" content=\"" +
                       c.target + "\"></head><body><h1>STAYS-ON-THE-PAGE</h1></body></html>";
    for (int run = 0; run < c.runs; ++run) {
      auto pdf = HTMLToPDFBytes(page, browser_);
      ASSERT_TRUE(pdf) << c.target << ": " << pdf.error().message();
      std::string text = inspect("pdftotext", *pdf);
      EXPECT_NE(text.find("STAYS-ON-THE-PAGE"), std::string::npos)
          << c.target << " run " << run << ":\n"
          << text;
      EXPECT_EQ(text.find("root:x:0:0"), std::string::npos) << c.target;
    }
  }
  EXPECT_EQ(server.hits(), std::vector<std::string>{});
}

// ---- The machine's own public address, in a network namespace of the test's own.

// Listens on every address of the namespace and records the request lines it gets.
class AnyAddressServer {
 public:
  AnyAddressServer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t len = sizeof addr;
    ok_ = ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
          ::listen(listen_, 16) == 0 &&
          ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) == 0 &&
          ::pipe(stop_) == 0;
    port_ = ntohs(addr.sin_port);
    if (ok_) thread_ = std::thread([this] { serve(); });
  }
  ~AnyAddressServer() {
    if (thread_.joinable()) {
      (void)!::write(stop_[1], "x", 1);
      thread_.join();
    }
    ::close(listen_);
  }
  bool ok() const { return ok_; }
  int port() const { return port_; }
  std::vector<std::string> hits() {
    std::lock_guard lock(mu_);
    return hits_;
  }

 private:
  void serve() {
    pollfd fds[2] = {{listen_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    while (::poll(fds, 2, -1) >= 0 && fds[1].revents == 0) {
      int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      char buf[2048];
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      std::string request(buf, n > 0 ? static_cast<size_t>(n) : 0);
      {
        std::lock_guard lock(mu_);
        hits_.push_back(request.substr(0, request.find("\r\n")));
      }
      std::string reply =
          "HTTP/1.1 200 OK\r\nContent-Length: 13\r\nConnection: close\r\n\r\nLOCAL-SERVICE";
      (void)!::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(fd);
    }
  }

  int listen_ = -1;
  int port_ = 0;
  int stop_[2] = {-1, -1};
  bool ok_ = false;
  std::mutex mu_;
  std::vector<std::string> hits_;
  std::thread thread_;
};

// A request line sent straight to the server, to show that it can be reached at all.
bool reachable(const std::string& address, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  std::string request = "GET /control HTTP/1.0\r\n\r\n";
  ok = ok && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) > 0;
  char buf[256];
  ok = ok && ::recv(fd, buf, sizeof buf, 0) > 0;
  ::close(fd);
  return ok;
}

// Runs in a child in its own network namespace, where 8.8.8.8 is an address of this machine;
// writes its findings as lines ("skip <reason>", "hit <request line>", "text <pdf text>").
std::string ownAddressReport(const std::string& browser, const std::string& pdfFile) {
  if (::unshare(CLONE_NEWNET) != 0) return "skip unshare: " + systemReason(errno) + "\n";
  if (std::system("ip link set lo up && ip addr add 8.8.8.8/32 dev lo") != 0) {
    return "skip cannot add an address (Debian package iproute2)\n";
  }
  AnyAddressServer server;
  if (!server.ok()) return "skip cannot listen\n";
  std::string at = "http://8.8.8.8:" + std::to_string(server.port());
  if (!reachable("8.8.8.8", server.port())) return "fail the server cannot be reached\n";
  std::string page = "<!doctype html><html><head><link rel=\"stylesheet\" href=\"" + at +
                     "/link.css\">\n"
                     "<style>\n@import url(\"" +
                     at +
                     "/import.css\");\n"
                     "@font-face { font-family: Far; src: url(\"" +
                     at +
                     "/font.woff2\"); }\n"
                     "body { font-family: Far, sans-serif; background-image: url(\"" +
                     at +
                     "/background.png\"); }\n"
                     "</style></head><body><p>OWN-ADDRESS-DOCUMENT</p><img src=\"" +
                     at +
                     "/img.png\">"
                     "<img src=\"http://0.0.0.0:" +
                     std::to_string(server.port()) + "/zero.png\"></body></html>";
  std::string report;
  auto pdf = HTMLToPDFBytes(page, browser);
  if (!pdf) {
    report += "fail " + pdf.error().message() + "\n";
  } else {
    std::ofstream(pdfFile, std::ios::binary) << *pdf;
    std::string text = commandOutput("pdftotext '" + pdfFile + "' - 2>&1");
    for (char& c : text)
      if (c == '\n') c = ' ';
    report += "text " + text + "\n";
  }
  for (const std::string& hit : server.hits()) {
    if (hit != "GET /control HTTP/1.0") report += "hit " + hit + "\n";
  }
  return report;
}

TEST_F(PrintNetwork, TheMachinesOwnPublicAddressIsClosed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace of its own";
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ends[0]);
    std::string report = ownAddressReport(browser_, out_.path() + "/own.pdf");
    for (size_t done = 0; done < report.size();) {
      ssize_t n = ::write(ends[1], report.data() + done, report.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(ends[1]);
  std::string report;
  char buf[4096];
  for (ssize_t n; (n = ::read(ends[0], buf, sizeof buf)) > 0;)
    report.append(buf, static_cast<size_t>(n));
  ::close(ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
  if (report.starts_with("skip ")) GTEST_SKIP() << report.substr(5);
  EXPECT_EQ(report.find("fail "), std::string::npos) << report;
  EXPECT_EQ(report.find("hit "), std::string::npos) << report;
  EXPECT_NE(report.find("OWN-ADDRESS-DOCUMENT"), std::string::npos) << report;
  EXPECT_EQ(report.find("LOCAL-SERVICE"), std::string::npos) << report;
}

}  // namespace
}  // namespace tavrin::convert
