#include "cdp/connection.h"

#include <unistd.h>

#include <boost/asio/write.hpp>

namespace tavrin::cdp {
namespace {

namespace asio = boost::asio;

// The PDF of a long document with pictures comes back in one message.
constexpr size_t kMaxMessage = size_t{1} << 30;

Error commandError(std::string_view method, const Json& error) {
  std::string message = error.value("message", std::string("unknown error"));
  if (error.contains("code") && error["code"].is_number_integer()) {
    message += " (" + std::to_string(error["code"].get<int64_t>()) + ")";
  }
  return Error(std::string(method) + ": " + message);
}

// The result of a reply, or its error as method's failure.
Result<Json> resultOf(std::string_view method, Json& reply) {
  if (auto error = reply.find("error"); error != reply.end())
    return fail(commandError(method, *error));
  auto result = reply.find("result");
  return result == reply.end() ? Json::object() : std::move(*result);
}

std::string command(std::string_view method, Json params, std::string_view sessionId, int64_t id) {
  Json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!sessionId.empty()) message["sessionId"] = sessionId;
  // JSON text never holds a raw NUL (the serialiser escapes it), so the NUL ends the message.
  std::string text = message.dump();
  text.push_back('\0');
  return text;
}

// The browser's end going away shows as the end of the stream to a reader and as a broken pipe
// or a reset to a writer, whichever comes first: all of them are the same event.
Error pipeError(const boost::system::error_code& ec) {
  if (ec == asio::error::eof || ec == asio::error::broken_pipe ||
      ec == asio::error::connection_reset) {
    return Error("devtools connection: browser closed the pipe");
  }
  return Error("devtools connection: " + ec.message());
}

}  // namespace

Connection::Connection(asio::io_context& io) : io_(io) {}

Connection::~Connection() { close(); }

Status Connection::open(int fd) {
  socket_ = std::make_unique<Socket>(io_);
  boost::system::error_code ec;
  (void)socket_->assign(asio::local::stream_protocol(), fd, ec);
  if (ec) {
    ::close(fd);
    socket_.reset();
    return fail("devtools connection: " + ec.message());
  }
  broken_.reset();
  peerExited_ = false;
  inbox_.clear();
  readNext();
  return {};
}

void Connection::readNext() {
  if (!socket_) return;
  socket_->async_read_some(asio::buffer(chunk_),
                           [this, socket = socket_.get()](boost::system::error_code ec, size_t n) {
                             if (socket != socket_.get())
                               return;  // a socket closed and replaced meanwhile
                             if (ec) {
                               breakWith(pipeError(ec));
                               return;
                             }
                             takeMessages(n);
                             if (broken_) return;
                             breakIfDrained();
                             readNext();
                           });
}

// Splits what arrived at the NUL bytes that end messages. Each byte is looked at once; only the
// unfinished start of a message is kept, and a message is copied only when it spans reads.
void Connection::takeMessages(size_t received) {
  std::string_view rest(chunk_.data(), received);
  for (size_t end; (end = rest.find('\0')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
    if (inbox_.empty()) {
      onMessage(rest.substr(0, end));
    } else {
      inbox_.append(rest.substr(0, end));
      std::string message = std::move(inbox_);
      inbox_.clear();
      onMessage(message);
    }
  }
  if (inbox_.size() + rest.size() > kMaxMessage) {
    inbox_.clear();
    inbox_.shrink_to_fit();
    breakWith(Error("devtools connection: message larger than " + std::to_string(kMaxMessage) +
                    " bytes"));
    return;
  }
  inbox_.append(rest);
}

void Connection::onMessage(std::string_view text) {
  auto message = parseJson(text);
  if (!message || !message->is_object()) return;
  if (auto id = message->find("id"); id != message->end() && id->is_number_integer()) {
    if (auto handler = handlers_.find(id->get<int64_t>()); handler != handlers_.end()) {
      auto done = std::move(handler->second);
      handlers_.erase(handler);
      done(*message);
      return;
    }
    auto awaited = replies_.find(id->get<int64_t>());
    if (awaited != replies_.end()) awaited->second = std::move(*message);
    return;
  }
  if (!message->contains("method")) return;
  if (hook_ && hook_(*message)) return;
  events_.push_back(std::move(*message));
}

std::shared_ptr<Connection::Outgoing> Connection::enqueue(std::string text) {
  auto message = std::make_shared<Outgoing>();
  message->text = std::move(text);
  outbox_.push_back(message);
  if (!writing_) writeNext();
  return message;
}

// Writes the front of the queue; its completion starts the next. Each message is shared with
// its handler, so one that completes after its sender gave up writes into live memory.
void Connection::writeNext() {
  if (outbox_.empty() || !socket_) {
    writing_ = false;
    return;
  }
  writing_ = true;
  auto message = outbox_.front();
  asio::async_write(*socket_, asio::buffer(message->text),
                    [this, message, socket = socket_.get()](boost::system::error_code ec, size_t) {
                      message->done = true;
                      message->ec = ec;
                      // A socket closed (and maybe replaced) meanwhile has dropped its queue
                      // already.
                      if (socket != socket_.get() || outbox_.empty() || outbox_.front() != message)
                        return;
                      outbox_.pop_front();
                      if (ec) {
                        breakWith(pipeError(ec));
                        for (auto& waiting : outbox_) {
                          waiting->done = true;
                          waiting->ec = ec;
                        }
                        outbox_.clear();
                        writing_ = false;
                        return;
                      }
                      writeNext();
                    });
}

Status Connection::send(std::string text, Deadline deadline) {
  if (!usable()) return fail(broken_ ? *broken_ : Error("devtools connection is closed"));
  // Out of time before anything was written: the connection stays as it is.
  if (Clock::now() >= deadline) return fail(deadlineExceeded());
  auto message = enqueue(std::move(text));
  auto ok = runUntil(
      io_, [&] { return message->done; }, deadline);
  if (!ok) {
    // A half-written message leaves the stream unusable.
    breakWith(ok.error());
    return ok;
  }
  if (message->ec) {
    breakWith(pipeError(message->ec));
    return fail(*broken_);
  }
  return {};
}

Status Connection::post(std::string_view method, Json params, std::string_view sessionId) {
  if (!usable()) return fail(broken_ ? *broken_ : Error("devtools connection is closed"));
  enqueue(command(method, std::move(params), sessionId, nextId_++));
  return {};
}

Result<Json> Connection::call(std::string_view method, Json params, std::string_view sessionId,
                              Deadline deadline) {
  if (interrupted_) return fail(*interrupted_);
  int64_t id = nextId_++;
  replies_[id] = nullptr;
  auto forget = [&] { replies_.erase(id); };
  if (auto sent = send(command(method, std::move(params), sessionId, id), deadline); !sent) {
    forget();
    return fail(sent.error());
  }
  auto ok = runUntil(
      io_, [&] { return !replies_[id].is_null() || !usable() || interrupted_; }, deadline);
  Json reply = std::move(replies_[id]);
  forget();
  if (reply.is_null() && interrupted_) return fail(*interrupted_);
  if (!ok) return fail(ok.error());
  if (reply.is_null()) return fail(broken_ ? *broken_ : Error("devtools connection is closed"));
  return resultOf(method, reply);
}

void Connection::send(std::string_view method, Json params, std::string_view sessionId,
                      ReplyHandler done) {
  if (!usable()) return;
  int64_t id = nextId_++;
  // The method's name is kept for the error text of a failed reply.
  handlers_[id] = [method = std::string(method), done = std::move(done)](Json& reply) {
    done(resultOf(method, reply));
  };
  enqueue(command(method, std::move(params), sessionId, id));
}

Status Connection::waitFor(const std::function<bool()>& done, Deadline deadline) {
  TRY(runUntil(
      io_, [&] { return done() || !usable(); }, deadline));
  if (done()) return {};
  return fail(broken_ ? *broken_ : Error("devtools connection is closed"));
}

Result<Json> Connection::nextEvent(Deadline deadline) {
  auto ok = runUntil(
      io_, [&] { return !events_.empty() || !usable() || interrupted_; }, deadline);
  if (!events_.empty()) {
    Json event = std::move(events_.front());
    events_.pop_front();
    return event;
  }
  if (interrupted_) return fail(*interrupted_);
  if (!ok) return fail(ok.error());
  return fail(broken_ ? *broken_ : Error("devtools connection is closed"));
}

void Connection::breakWith(Error err) {
  if (!broken_) broken_ = std::move(err);
}

void Connection::peerExited() {
  peerExited_ = true;
  breakIfDrained();
}

void Connection::breakIfDrained() {
  if (!peerExited_ || !socket_ || broken_) return;
  boost::system::error_code ec;
  if (socket_->available(ec) == 0 || ec) breakWith(Error("devtools connection: browser exited"));
}

void Connection::close() {
  if (!socket_) return;
  boost::system::error_code ignored;
  (void)socket_->close(ignored);
  breakWith(Error("devtools connection is closed"));
  outbox_.clear();
  writing_ = false;
  handlers_.clear();
  // Let the aborted operations finish while this object and its buffers still exist.
  io_.restart();
  io_.poll(ignored);
  socket_.reset();
  inbox_.clear();
}

}  // namespace tavrin::cdp
