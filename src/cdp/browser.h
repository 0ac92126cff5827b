// A headless Chromium-family browser started for one job and driven over the DevTools
// protocol on its debugging pipe (descriptors 3 and 4 of the browser, one private socket pair
// here), so no network endpoint exists at any moment. Launch with a fresh profile folder, wait
// for the first answer on the pipe, and on close kill the process group, reap it and remove
// the profile.
#pragma once

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cdp/connection.h"
#include "cdp/deadline.h"
#include "cdp/process.h"
#include "support/error.h"
#include "support/json.h"
#include "support/owned_temp.h"

namespace tavrin::cdp {

// Command-line flags by name; an empty value gives a bare switch ("--headless"),
// any other "--name=value".
using Flags = std::map<std::string, std::string>;

// The flags every launch starts from: headless, no first-run work, no background
// networking, pings, reports, sync, extensions or component updates, and timers that keep
// running.
Flags defaultFlags();

// The Chromium-family browsers by their executable names, in order of preference: tried on PATH
// when no executable is given.
const std::vector<std::string>& defaultExecutableNames();

struct LaunchOptions {
  std::string executable;  // empty: the first of defaultExecutableNames() on PATH
  Flags flags = defaultFlags();
  std::string profileFolder;  // where the profile folder is made; empty: the temporary folder
  // The profile folder is named "<prefix><pid>-<random>" and is locked while the browser runs,
  // so that sweepOwnedTemps can remove the profiles of killed runs.
  std::string profilePrefix = "cdp-profile-";
  // How long a started browser may take to answer its first command on the pipe.
  std::chrono::milliseconds announceLimit{20000};
  // When not empty, the JSON text of the profile's preferences ("Default/Preferences"),
  // written before the browser starts.
  std::string preferences;
  // Changes to the environment the browser inherits: "NAME=value" sets a variable, "NAME"
  // removes it. TMPDIR is always the profile folder.
  std::vector<std::string> environment;
};

class Browser {
 public:
  // Starts the browser and connects to it, all before the deadline. The browser is killed when
  // the thread that started it ends (so that it never outlives a killed tavrin): start it on a
  // thread that lives as long as the browser is used.
  static Result<std::unique_ptr<Browser>> launch(const LaunchOptions& options, Deadline deadline);

  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;
  // Same as close().
  ~Browser();

  Result<Json> call(std::string_view method, Json params, std::string_view sessionId,
                    Deadline deadline) {
    return connection_.call(method, std::move(params), sessionId, deadline);
  }
  Result<Json> nextEvent(Deadline deadline) { return connection_.nextEvent(deadline); }
  void clearEvents() { connection_.clearEvents(); }
  Status post(std::string_view method, Json params, std::string_view sessionId) {
    return connection_.post(method, std::move(params), sessionId);
  }
  void send(std::string_view method, Json params, std::string_view sessionId,
            Connection::ReplyHandler done) {
    connection_.send(method, std::move(params), sessionId, std::move(done));
  }
  Status waitFor(const std::function<bool()>& done, Deadline deadline) {
    return connection_.waitFor(done, deadline);
  }
  void setEventHook(Connection::EventHook hook) { connection_.setEventHook(std::move(hook)); }
  void interrupt(Error err) { connection_.interrupt(std::move(err)); }
  void resume() { connection_.resume(); }
  bool usable() const { return connection_.usable(); }

  int pid() const { return process_.pid(); }
  const std::string& profile() const { return profile_.path(); }

  // Kills the browser's process group, reaps it and removes the profile folder: whatever the
  // browser would save on a clean quit is not wanted. Bounded in time whatever state the
  // browser is in; safe to call more than once.
  void close();

 private:
  Browser() = default;
  Status start(const LaunchOptions& options, Deadline deadline);
  Status awaitAnnouncement(const LaunchOptions& options, Deadline deadline);
  void readStderr();
  void takeLines(bool flush);

  boost::asio::io_context io_;
  Process process_;
  OwnedTemp profile_;
  std::unique_ptr<boost::asio::posix::stream_descriptor> stderr_;
  std::unique_ptr<boost::asio::posix::stream_descriptor> exitWatch_;
  std::array<char, 4096> chunk_{};
  std::string pending_;     // standard error text not yet split into lines
  std::string lastLine_;    // the last non-empty line, for start failures
  bool announced_ = false;  // the browser answered on the pipe
  bool exited_ = false;
  bool stderrClosed_ = false;
  Connection connection_{io_};
};

}  // namespace tavrin::cdp
