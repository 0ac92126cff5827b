/*
 * Tests the removal of old log files, both called directly and through the periodic maintenance
 * tick. Files are given modification times relative to the fixture's clock, and moving that clock
 * stands in for waiting. What was removed is checked on disk and in the entries the logger writes
 * about it. The logger is started first in each test, because the wait for the first periodic
 * cleanup counts from its creation.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include "logger_fixture.h"

namespace tavrin::log {
namespace {

class CleanupTest : public LoggerTest {
 protected:
  // A file under the root last modified `age` before the fixture's clock.
  std::string aged(const std::string& relative, nanoseconds age) {
    std::string path = pathJoin(root, relative);
    EXPECT_TRUE(mkdirAll(pathDir(path)).has_value());
    EXPECT_TRUE(writeFile(path, "old\n").has_value());
    // The age counts from the fixture's clock, not the real one, since the tests expect ages
    // measured on that clock. The nanosecond count is then split into the seconds and remainder
    // that timespec needs.
    auto since = duration_cast<nanoseconds>((now() - age).time_since_epoch()).count();
    struct timespec times[2] = {{since / 1000000000, since % 1000000000},
                                {since / 1000000000, since % 1000000000}};
    // The first array element is the access time and the second the modification time; both are
    // set alike.
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    return path;
  }
  // Collects the entries that cleanup itself wrote to the current log, in writing order.
  std::vector<OrderedJson> removals() {
    std::vector<OrderedJson> out;
    for (const auto& line : fileLines(logger->currentLogPath())) {
      auto j = parseOrderedJson(line);
      if (j && (*j)["message"] == "Removing old log file") out.push_back(*j);
    }
    return out;
  }
};

TEST_F(CleanupTest, RemovesOnlyOldDotLogFilesAnywhereUnderTheRoot) {
  // The limit is seven days, or 168 hours. The files at 192 and 200 hours are past it and the one
  // at 144 is not. The extension is compared with case, so session_b.LOG stays however old it is.
  DevelopmentLogger& l = start();
  std::string old = aged("2025-03-06/session_a.log", hours(192));
  std::string deep = aged("x/y/z/other-program.log", hours(200) + minutes(3) + milliseconds(4500));
  std::string upper = aged("2025-03-06/session_b.LOG", hours(192));
  std::string text = aged("2025-03-06/notes.txt", hours(192));
  std::string recent = aged("2025-03-08/session_c.log", hours(6 * 24));
  ASSERT_TRUE(l.CleanOldLogs(7).has_value());
  EXPECT_FALSE(exists(old));
  EXPECT_FALSE(exists(deep));
  EXPECT_TRUE(exists(upper));
  EXPECT_TRUE(exists(text));
  EXPECT_TRUE(exists(recent));
  EXPECT_TRUE(exists(pathJoin(root, "x/y/z")));  // folders stay
  // The segment being written ends in .log too and has to survive.
  EXPECT_TRUE(exists(l.currentLogPath()));
  auto entries = removals();
  ASSERT_EQ(entries.size(), 2u);
  // Name order: "2025-03-06" before "x".
  EXPECT_EQ(entries[0]["data"]["file"], old);
  EXPECT_EQ(entries[0]["data"]["age"], "192h0m0s");
  EXPECT_EQ(entries[0]["level"], "SYSTEM");
  EXPECT_EQ(entries[1]["data"]["file"], deep);
  EXPECT_EQ(entries[1]["data"]["age"], "200h3m4.5s");
}

TEST_F(CleanupTest, MaintenanceCleansOnlyAfterSixHoursAndThenWaitsSixMore) {
  DevelopmentLogger& l = start();
  std::string first = aged("a.log", hours(24 * 8));
  advance(minutes(5));
  l.maintenanceTick();
  EXPECT_TRUE(exists(first));  // no cleanup at or soon after creation
  // Together with the five minutes above, this is six hours and one second after the start.
  advance(hours(6) - minutes(5) + seconds(1));
  l.maintenanceTick();
  EXPECT_FALSE(exists(first));
  // Already eight days old when created, so only the waiting time can keep it on disk at the next
  // tick.
  std::string second = aged("b.log", hours(24 * 8));
  advance(minutes(5));
  l.maintenanceTick();
  EXPECT_TRUE(exists(second));
  // Six hours and five minutes have now passed since the last cleanup.
  advance(hours(6));
  l.maintenanceTick();
  EXPECT_FALSE(exists(second));
}

TEST_F(CleanupTest, WalkErrorIsReturnedAndReportedByMaintenance) {
  DevelopmentLogger& l = start();
  removeAllQuietly(root);  // a root that cannot be read ends the walk at once
  auto result = l.CleanOldLogs(7);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "open " + root + ": no such file or directory");
  // Long enough for a cleanup to be due, so the tick meets the same missing root.
  advance(hours(7));
  l.maintenanceTick();
  // A single line is expected: the direct call above hands its error to the caller and prints
  // nothing, while the tick has no caller to return it to.
  EXPECT_EQ(drain(errors),
            "periodic CleanOldLogs error: open " + root + ": no such file or directory\n");
}

}  // namespace
}  // namespace tavrin::log
