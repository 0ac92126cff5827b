// A logger under test: a temporary log root, a clock the test moves, and console and error
// streams the test reads back.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "log/logger.h"
#include "support/files.h"
#include "support/json.h"
#include "support/paths.h"

namespace tavrin::log {

using namespace std::chrono;

// 2025-03-14 09:26:53 UTC; the fixture runs in UTC.
inline const TimePoint kStart = system_clock::from_time_t(1741944413);

inline bool exists(const std::string& path) { return statPath(path).has_value(); }

// Reads from the beginning each time and removes nothing, so a later call returns the old text
// again along with the new. The read stops at the end of the stream, so what the logger writes
// next is appended.
inline std::string drain(std::FILE* stream) {
  std::fflush(stream);
  std::rewind(stream);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, stream)) > 0) out.append(buf, n);
  return out;
}

// A closing newline adds no empty last line, while blank lines inside stay: "a\n\nb\n" gives "a",
// "" and "b". The size checks in the tests count on this.
inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

// A missing file fails the test but does not stop it: the caller gets an empty vector.
inline std::vector<std::string> fileLines(const std::string& path) {
  auto text = readFile(path);
  EXPECT_TRUE(text.has_value()) << path;
  return text ? lines(*text) : std::vector<std::string>{};
}

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    auto dir = createTempDir("", "tavrin-log-test-*");
    ASSERT_TRUE(dir.has_value());
    tmp = *dir;
    root = pathJoin(tmp, "root");
    console = std::tmpfile();
    errors = std::tmpfile();
    clock->store(kStart.time_since_epoch().count());
  }
  void TearDown() override {
    // The logger was given both streams as plain pointers, so it has to be gone before they are
    // closed and before its folder is removed.
    logger.reset();
    std::fclose(console);
    std::fclose(errors);
    removeAllQuietly(tmp);
  }

  LoggerOptions options(std::vector<std::string> candidates) {
    LoggerOptions o;
    // The lambda shares ownership of the clock, which is atomic because the maintenance task may
    // read it while a test moves it.
    o.now = [c = clock] { return TimePoint(TimePoint::duration(c->load())); };
    o.rootCandidates = std::move(candidates);
    o.maintenanceInterval = milliseconds(0);
    o.console = console;
    o.errors = errors;
    return o;
  }
  DevelopmentLogger& start(LoggerOptions o) {
    // The new logger is created before the assignment destroys the old one, and a reference
    // returned by an earlier start() is dead from then on.
    logger = DevelopmentLogger::Create(std::move(o));
    return *logger;
  }
  DevelopmentLogger& start() { return start(options({root})); }
  void advance(nanoseconds d) { clock->fetch_add(duration_cast<TimePoint::duration>(d).count()); }
  TimePoint now() const { return TimePoint(TimePoint::duration(clock->load())); }
  std::string dayFolder(const std::string& day) const { return pathJoin(root, day); }
  // A path no one can create folders under, root included: its parent is a regular file.
  std::string blockedPath(const std::string& name) {
    std::string file = pathJoin(tmp, "plain-file");
    EXPECT_TRUE(writeFile(file, "x").has_value());
    return pathJoin(file, name);
  }

  std::shared_ptr<std::atomic<TimePoint::rep>> clock =
      std::make_shared<std::atomic<TimePoint::rep>>();
  std::string tmp;
  std::string root;
  std::FILE* console = nullptr;
  std::FILE* errors = nullptr;
  std::unique_ptr<DevelopmentLogger> logger;
};

}  // namespace tavrin::log
