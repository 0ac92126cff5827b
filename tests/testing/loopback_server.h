// A loopback HTTP/1.1 server for tests, on 127.0.0.1 with a port of its own: one connection at a
// time, each answered by the handler of its path, or by the fallback (a 404 unless the test sets
// one). It records what was asked, so a test can tell whether a client reached it at all.
//   RecordingServer: answers every path with a page holding kServiceSecret.
//   SilentServer: accepts and never answers, so whatever is fetched from it stays loading.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/cancel.h"

namespace tavrin::testutil {

class Connection {
 public:
  Connection(int fd, const CancelToken& stop) : fd_(fd), stop_(stop) {}

  // Best effort: the client may already have gone, which some tests rely on.
  bool send(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  void reply(int status, std::string_view body, std::string_view headers = "") {
    send("HTTP/1.1 " + std::to_string(status) + " Answer\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n" + std::string(headers) + "\r\n");
    send(body);
  }

  // Holds the connection open, saying nothing, until the client hangs up or the server stops.
  void stall() {
    pollfd fds[2] = {{fd_, POLLIN | POLLRDHUP, 0}, {stop_.fd(), POLLIN, 0}};
    char buf[512];
    while (::poll(fds, 2, -1) >= 0 && fds[1].revents == 0) {
      if (fds[0].revents != 0 && ::recv(fd_, buf, sizeof buf, 0) <= 0) return;
    }
  }

 private:
  int fd_;
  CancelToken stop_;
};

class LoopbackServer {
 public:
  using Handler = std::function<void(Connection&)>;

  explicit LoopbackServer(Handler fallback = {}) : fallback_(std::move(fallback)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(listen_, 16) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "loopback server: cannot listen";
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~LoopbackServer() {
    stop_.cancel();
    thread_.join();
    ::close(listen_);
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  void route(const std::string& path, Handler handler) {
    std::lock_guard lock(mu_);
    routes_[path] = std::move(handler);
  }
  void serveText(const std::string& path, int status, std::string body, std::string headers = "") {
    route(path, [=](Connection& c) { c.reply(status, body, headers); });
  }

  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url(std::string_view path) const { return base() + std::string(path); }

  // Waits until a request for path has arrived.
  bool awaitRequest(const std::string& path) {
    std::unique_lock lock(mu_);
    return seen_.wait_for(lock, std::chrono::seconds(10),
                          [&] { return requested_.count(path) != 0; });
  }
  // The request line and headers of the last request for path.
  std::string requestHead(const std::string& path) {
    std::lock_guard lock(mu_);
    auto it = requested_.find(path);
    return it != requested_.end() ? it->second : "";
  }
  // Every request line ("GET /x HTTP/1.1") in the order they came.
  std::vector<std::string> hits() const {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  void serve() {
    pollfd fds[2] = {{listen_, POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
    while (::poll(fds, 2, -1) >= 0 && fds[1].revents == 0) {
      if (fds[0].revents == 0) continue;
      int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      answer(fd);
      ::close(fd);
    }
  }

  void answer(int fd) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0) return;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      request.append(buf, static_cast<size_t>(n));
    }
    // "GET /path HTTP/1.1"
    size_t start = request.find(' ') + 1;
    std::string path = request.substr(start, request.find(' ', start) - start);
    Handler handler;
    {
      std::lock_guard lock(mu_);
      requested_[path] = request.substr(0, request.find("\r\n\r\n"));
      lines_.push_back(request.substr(0, request.find("\r\n")));
      auto it = routes_.find(path);
      handler = it != routes_.end() ? it->second : fallback_;
    }
    seen_.notify_all();
    Connection conn(fd, stop_);
    if (handler) {
      handler(conn);
    } else {
      conn.reply(404, "404 page not found\n");
    }
  }

  int listen_ = -1;
  int port_ = 0;
  CancelToken stop_;
  Handler fallback_;
  mutable std::mutex mu_;
  std::condition_variable seen_;
  std::map<std::string, Handler> routes_;
  std::map<std::string, std::string> requested_;
  std::vector<std::string> lines_;
  std::thread thread_;
};

inline constexpr const char* kServiceSecret = "LOOPBACK-SERVICE-ANSWER";

// Answers every request with a page holding kServiceSecret.
class RecordingServer : public LoopbackServer {
 public:
  RecordingServer()
      : LoopbackServer([](Connection& c) {
          c.reply(200, std::string("<html><body><p>") + kServiceSecret + "</p></body></html>",
                  "Content-Type: text/html\r\nAccess-Control-Allow-Origin: *\r\n");
        }) {}
};

// Never answers: whatever a page fetches from it stays loading until the server goes.
class SilentServer : public LoopbackServer {
 public:
  SilentServer() : LoopbackServer([](Connection& c) { c.stall(); }) {}
};

}  // namespace tavrin::testutil
