#include "cdp/connection.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>
#include <charconv>

namespace tavrin::cdp {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = boost::beast::websocket;

// The PDF of a long document with pictures comes back in one message.
constexpr uint64_t kMaxMessage = uint64_t{1} << 30;

struct WsAddress {
  std::string host;  // as written, for the Host header
  asio::ip::address ip;
  uint16_t port = 0;
  std::string target;
};

Result<WsAddress> parseAddress(std::string_view url) {
  auto bad = [&] { return fail("bad devtools address " + std::string(url)); };
  constexpr std::string_view scheme = "ws://";
  if (!url.starts_with(scheme)) return bad();
  std::string_view rest = url.substr(scheme.size());
  size_t slash = rest.find('/');
  std::string_view hostPort = rest.substr(0, slash);
  WsAddress a;
  a.target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  size_t colon = hostPort.rfind(':');
  if (colon == std::string_view::npos) return bad();
  std::string_view host = hostPort.substr(0, colon), port = hostPort.substr(colon + 1);
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), a.port);
  if (ec != std::errc() || end != port.data() + port.size() || a.port == 0) return bad();
  a.host = std::string(hostPort);
  std::string bare(host);
  if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  if (bare == "localhost") bare = "127.0.0.1";
  boost::system::error_code parseErr;
  a.ip = asio::ip::make_address(bare, parseErr);
  if (parseErr) return bad();
  // The protocol gives full control of the browser: only a local peer is acceptable.
  if (!a.ip.is_loopback()) return fail("devtools address is not on this machine: " + std::string(url));
  return a;
}

Error commandError(std::string_view method, const Json& error) {
  std::string message = error.value("message", std::string("unknown error"));
  if (error.contains("code") && error["code"].is_number_integer()) {
    message += " (" + std::to_string(error["code"].get<int64_t>()) + ")";
  }
  return Error(std::string(method) + ": " + message);
}

std::string command(std::string_view method, Json params, std::string_view sessionId, int64_t id) {
  Json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!sessionId.empty()) message["sessionId"] = sessionId;
  return message.dump();
}

}  // namespace

Connection::Connection(asio::io_context& io) : io_(io) {}

Connection::~Connection() { close(); }

Status Connection::open(std::string_view url, Deadline deadline) {
  auto address = parseAddress(url);
  if (!address) return fail(address.error());
  ws_ = std::make_unique<ws::stream<Socket>>(io_);
  ws_->read_message_max(kMaxMessage);
  // One shared state per operation: a handler that completes after a time-out must not
  // write into a finished stack frame.
  auto state = std::make_shared<std::pair<bool, boost::system::error_code>>(false, boost::system::error_code{});
  auto handler = [state](boost::system::error_code ec) { *state = {true, ec}; };
  auto wait = [&](std::string_view step) -> Status {
    if (auto ok = runUntil(io_, [&] { return state->first; }, deadline); !ok) {
      close();
      return fail(ok.error());
    }
    if (state->second) {
      std::string reason = state->second.message();
      close();
      return fail(std::string(step) + " " + std::string(url) + ": " + reason);
    }
    *state = {false, {}};
    return {};
  };
  ws_->next_layer().async_connect(asio::ip::tcp::endpoint(address->ip, address->port), handler);
  if (auto ok = wait("connect"); !ok) return ok;
  ws_->next_layer().set_option(asio::ip::tcp::no_delay(true));
  ws_->async_handshake(address->host, address->target, handler);
  if (auto ok = wait("websocket handshake"); !ok) return ok;
  ws_->text(true);
  broken_.reset();
  readNext();
  return {};
}

void Connection::readNext() {
  if (!ws_) return;
  ws_->async_read(buffer_, [this, ws = ws_.get()](beast::error_code ec, size_t) {
    if (ws != ws_.get()) return;  // a socket closed and replaced meanwhile
    if (ec) {
      breakWith(Error("devtools connection: " + ec.message()));
      return;
    }
    onMessage(beast::buffers_to_string(buffer_.data()));
    buffer_.consume(buffer_.size());
    readNext();
  });
}

void Connection::onMessage(std::string_view text) {
  auto message = parseJson(text);
  if (!message || !message->is_object()) return;
  if (auto id = message->find("id"); id != message->end() && id->is_number_integer()) {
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
  if (outbox_.empty() || !ws_) {
    writing_ = false;
    return;
  }
  writing_ = true;
  auto message = outbox_.front();
  ws_->async_write(asio::buffer(message->text), [this, message, ws = ws_.get()](beast::error_code ec, size_t) {
    message->done = true;
    message->ec = ec;
    // A socket closed (and maybe replaced) meanwhile has dropped its queue already.
    if (ws != ws_.get() || outbox_.empty() || outbox_.front() != message) return;
    outbox_.pop_front();
    if (ec) {
      breakWith(Error("devtools connection: " + ec.message()));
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
  auto ok = runUntil(io_, [&] { return message->done; }, deadline);
  if (!ok) {
    // A half-written frame leaves the stream unusable.
    breakWith(ok.error());
    return ok;
  }
  if (message->ec) {
    breakWith(Error("devtools connection: " + message->ec.message()));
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
  int64_t id = nextId_++;
  replies_[id] = nullptr;
  auto forget = [&] { replies_.erase(id); };
  if (auto sent = send(command(method, std::move(params), sessionId, id), deadline); !sent) {
    forget();
    return fail(sent.error());
  }
  auto ok = runUntil(io_, [&] { return !replies_[id].is_null() || !usable(); }, deadline);
  Json reply = std::move(replies_[id]);
  forget();
  if (!ok) return fail(ok.error());
  if (reply.is_null()) return fail(broken_ ? *broken_ : Error("devtools connection is closed"));
  if (auto error = reply.find("error"); error != reply.end()) return fail(commandError(method, *error));
  auto result = reply.find("result");
  return result == reply.end() ? Json::object() : std::move(*result);
}

Result<Json> Connection::nextEvent(Deadline deadline) {
  auto ok = runUntil(io_, [&] { return !events_.empty() || !usable(); }, deadline);
  if (!events_.empty()) {
    Json event = std::move(events_.front());
    events_.pop_front();
    return event;
  }
  if (!ok) return fail(ok.error());
  return fail(broken_ ? *broken_ : Error("devtools connection is closed"));
}

void Connection::breakWith(Error err) {
  if (!broken_) broken_ = std::move(err);
}

void Connection::close() {
  if (!ws_) return;
  boost::system::error_code ignored;
  ws_->next_layer().close(ignored);
  breakWith(Error("devtools connection is closed"));
  outbox_.clear();
  writing_ = false;
  // Let the aborted operations finish while this object and its buffers still exist.
  io_.restart();
  io_.poll(ignored);
  ws_.reset();
}

}  // namespace tavrin::cdp
