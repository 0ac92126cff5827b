// One DevTools protocol connection over the browser's debugging pipe: a private socket pair
// whose other end the browser holds, each message one JSON text ended by a NUL byte. Commands
// carry ids (optionally inside a target session); events come in between.
//
// A single read is always outstanding while the connection is open; every wait runs the
// shared event loop until its own answer arrives or its deadline passes, so a command that
// timed out leaves the connection usable and its late reply is dropped. Outgoing messages
// queue and are written one at a time, so an event hook may send while a command is waiting.
#pragma once

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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

  // Takes over fd, this side of a connected stream socket pair, and starts reading.
  Status open(int fd);
  // Sends method with params (in sessionId's target when not empty) and waits for its result.
  Result<Json> call(std::string_view method, Json params, std::string_view sessionId,
                    Deadline deadline);
  // The oldest event not yet taken, waiting for one when none is buffered. Events are whole
  // messages: {"method", "params", "sessionId"?}.
  Result<Json> nextEvent(Deadline deadline);
  // Forgets buffered events (before a command whose own events are awaited).
  void clearEvents() { events_.clear(); }
  // Sees every event as it arrives, before it is buffered; an event it returns true for is
  // consumed. It may post() (but not call(), which would wait inside the event loop).
  using EventHook = std::function<bool(const Json& event)>;
  void setEventHook(EventHook hook) { hook_ = std::move(hook); }
  // Ends every wait with err from now on, until resume(): for an event hook that learns that
  // the target it serves is gone, whose commands would otherwise wait for their deadline.
  void interrupt(Error err) {
    if (!interrupted_) interrupted_ = std::move(err);
  }
  void resume() { interrupted_.reset(); }
  // Sends a command without waiting for its reply, which is dropped when it comes.
  Status post(std::string_view method, Json params, std::string_view sessionId);
  // Sends a command whose reply is handed to done when it arrives, while whoever holds the
  // connection waits for something else: work for the browser that overlaps other work. done
  // may send() further commands this way; it is dropped, never run, when the connection
  // breaks or closes first.
  using ReplyHandler = std::function<void(Result<Json> reply)>;
  void send(std::string_view method, Json params, std::string_view sessionId, ReplyHandler done);
  // Runs the event loop until done() holds, the connection breaks or the deadline passes.
  Status waitFor(const std::function<bool()>& done, Deadline deadline);
  // Whether the connection still works.
  bool usable() const { return socket_ && !broken_; }
  // The browser process has exited: once whatever it wrote before is read, the connection
  // fails, even if a stray descriptor keeps the other end open.
  void peerExited();
  // Drops the socket; pending waits end.
  void close();

 private:
  using Socket = boost::asio::local::stream_protocol::socket;
  struct Outgoing {
    std::string text;
    bool done = false;
    boost::system::error_code ec;
  };
  void readNext();
  void takeMessages(size_t received);
  void onMessage(std::string_view text);
  std::shared_ptr<Outgoing> enqueue(std::string text);
  void writeNext();
  Status send(std::string text, Deadline deadline);
  void breakWith(Error err);
  void breakIfDrained();

  boost::asio::io_context& io_;
  std::unique_ptr<Socket> socket_;
  std::array<char, 256 * 1024> chunk_{};
  std::string inbox_;  // the start of a message whose end has not arrived
  int64_t nextId_ = 1;
  std::map<int64_t, Json> replies_;  // awaited ids; null until the reply arrives
  std::map<int64_t, std::function<void(Json& reply)>> handlers_;  // replies for a handler
  std::deque<Json> events_;
  EventHook hook_;
  // Messages not yet written; the front one is being written while writing_ holds.
  std::deque<std::shared_ptr<Outgoing>> outbox_;
  bool writing_ = false;
  bool peerExited_ = false;
  std::optional<Error> broken_;
  std::optional<Error> interrupted_;
};

}  // namespace tavrin::cdp
