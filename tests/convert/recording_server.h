// A loopback HTTP server that answers every request with a page holding kServiceSecret and
// records the request lines, so a test can tell whether a printed document reached it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::testing {

inline constexpr const char* kServiceSecret = "LOOPBACK-SERVICE-ANSWER";

class RecordingServer {
 public:
  RecordingServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 16);
    // The bind used port 0, which lets the system pick a free port; it is read back here for
    // base().
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (::pipe2(stop_, O_CLOEXEC) != 0) stop_[0] = stop_[1] = -1;
    // Started last, because serve() uses the listener and the stop pipe from its first step.
    thread_ = std::thread([this] { serve(); });
  }
  // Closing the write end wakes the poll in serve(), which then returns. The descriptors it polls
  // are closed after the join, so the thread cannot touch a closed or reused one.
  ~RecordingServer() {
    ::close(stop_[1]);
    thread_.join();
    ::close(listener_);
    ::close(stop_[0]);
  }
  RecordingServer(const RecordingServer&) = delete;
  RecordingServer& operator=(const RecordingServer&) = delete;

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> hits() const {
    std::lock_guard lock(mu_);
    return hits_;
  }

 private:
  void serve() {
    for (;;) {
      pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      // The stop pipe carries no data: its hang-up appears in revents without being asked for.
      if (::poll(fds, 2, -1) < 0 || fds[1].revents) return;
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      answer(fd);
      ::close(fd);
    }
  }
  void answer(int fd) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      // Connections are answered one at a time, so a silent client may hold up the others for 2
      // seconds per wait.
      if (::poll(&p, 1, 2000) <= 0) break;
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
    }
    {
      std::lock_guard lock(mu_);
      // Recorded before the reply goes out, so a client that has its answer is already in hits().
      // Without a line end the whole text is kept.
      hits_.push_back(request.substr(0, request.find("\r\n")));
    }
    std::string body = std::string("<html><body><p>") + kServiceSecret + "</p></body></html>";
    // The open origin header lets scripts of a page from elsewhere read the answer too.
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nAccess-Control-Allow-Origin: *\r\n"
                        "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    [[maybe_unused]] ssize_t n = ::write(fd, reply.data(), reply.size());
  }

  int listener_ = -1;
  int port_ = 0;
  int stop_[2] = {-1, -1};
  mutable std::mutex mu_;
  std::vector<std::string> hits_;
  std::thread thread_;
};

}  // namespace tavrin::testing
