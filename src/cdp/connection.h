// One DevTools protocol connection: a WebSocket to the browser on the loopback interface,
// commands with ids (optionally inside a target session) and the events in between.
//
// A single read is always outstanding while the connection is open; every wait runs the
// shared event loop until its own answer arrives or its deadline passes, so a command that
// timed out leaves the connection usable and its late reply is dropped.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "cdp/deadline.h"
#include "support/error.h"
#include "support/json.h"

namespace tavrin::cdp {

class Connection {
 public:
  explicit Connection(boost::asio::io_context& io);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Connects to "ws://host:port/path"; the host must be a loopback address.
  Status open(std::string_view url, Deadline deadline);
  // Sends method with params (in sessionId's target when not empty) and waits for its result.
  Result<Json> call(std::string_view method, Json params, std::string_view sessionId,
                    Deadline deadline);
  // The oldest event not yet taken, waiting for one when none is buffered. Events are whole
  // messages: {"method", "params", "sessionId"?}.
  Result<Json> nextEvent(Deadline deadline);
  // Forgets buffered events (before a command whose own events are awaited).
  void clearEvents() { events_.clear(); }
  // Whether the connection still works.
  bool usable() const { return ws_ && !broken_; }
  // Drops the socket; pending waits end.
  void close();

 private:
  using Socket = boost::asio::ip::tcp::socket;
  void readNext();
  void onMessage(std::string_view text);
  Status send(std::string text, Deadline deadline);
  void breakWith(Error err);

  boost::asio::io_context& io_;
  std::unique_ptr<boost::beast::websocket::stream<Socket>> ws_;
  boost::beast::flat_buffer buffer_;
  int64_t nextId_ = 1;
  std::map<int64_t, Json> replies_;  // awaited ids; null until the reply arrives
  std::deque<Json> events_;
  std::optional<Error> broken_;
};

}  // namespace tavrin::cdp
