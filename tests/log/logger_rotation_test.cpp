/*
 * Drives the logger past its two triggers for a new segment, a full file and a change of day, then
 * reads back the archive, the new segment and the error stream. Time comes from the fixture's
 * clock, so a test calls advance() before the entry that should notice the change, and that
 * entry's own call does the rotation. fillSegment() brings the file to the limit, and
 * expectRotationLine() checks the line that opens the next one. The last test leaves the work to
 * the background task.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include "logger_fixture.h"

namespace tavrin::log {
namespace {

const std::string kSegmentName = "session_2025-03-14_09-26-53.log";

OrderedJson parsed(const std::string& line) {
  auto j = parseOrderedJson(line);
  EXPECT_TRUE(j.has_value()) << line;
  return j ? *j : OrderedJson();
}

// Fills the active segment until it reaches the limit; the next entry finds it full.
void fillSegment(DevelopmentLogger& l, const std::string& path, int64_t limit) {
  // The size is tested before each write, so the loop leaves before the entry that would rotate. A
  // failed stat() ends only this helper; the calling test goes on.
  while (true) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    if (st.st_size >= limit) return;
    l.Debug("filler");
  }
}

class RotationTest : public LoggerTest {
 protected:
  DevelopmentLogger& startSmall() {
    LoggerOptions o = options({root});
    o.maxSegmentSize = 1024;
    return start(std::move(o));
  }
  void expectRotationLine(const std::string& line, const std::string& archived,
                          const std::string& active) {
    // Compared as a whole string, so key order counts too. The timestamp is read from the clock
    // here, so a test must not advance it between the rotation and this check.
    std::string expected =
        jsonCompact(OrderedJson{{"timestamp", formatTimestamp(now())},
                                {"session_id", "2025-03-14_09-26-53"},
                                {"level", "SYSTEM"},
                                {"message", "Log segment rotated"},
                                {"data", {{"archived", archived}, {"new_active", active}}}});
    EXPECT_EQ(line, expected);
  }
};

TEST_F(RotationTest, FullSegmentIsArchivedAndANewOneStartsWithTheRotationLine) {
  DevelopmentLogger& l = startSmall();
  std::string active = l.currentLogPath();
  fillSegment(l, active, 1024);
  // Still the same day, so only the size can cause the rotation, and the active path stays the
  // same.
  advance(hours(9) + minutes(48) + seconds(9));  // 19:15:02
  l.Debug("after rotation");
  std::string archived =
      pathJoin(dayFolder("2025-03-14"), "session_2025-03-14_09-26-53_20250314T191502.log");
  EXPECT_EQ(l.currentLogPath(), active);
  ASSERT_TRUE(exists(archived));
  EXPECT_GE(fileLines(archived).size(), 2u);
  auto fresh = fileLines(active);
  ASSERT_EQ(fresh.size(), 2u);
  expectRotationLine(fresh[0], archived, active);
  EXPECT_EQ(parsed(fresh[1])["message"], "after rotation");
  EXPECT_EQ(drain(errors), "[SYSTEM] Log segment rotated: " + archived + " -> " + active +
                               " (session 2025-03-14_09-26-53)\n");
}

TEST_F(RotationTest, SegmentBelowTheLimitIsKept) {
  DevelopmentLogger& l = startSmall();
  l.Debug("small");
  l.maintenanceTick();
  EXPECT_EQ(fileLines(l.currentLogPath()).size(), 2u);
  EXPECT_EQ(drain(errors), "");
}

TEST_F(RotationTest, EntryAfterMidnightGoesToTheNewDayFolder) {
  DevelopmentLogger& l = start();
  // The archive stays in the old day's folder, stamped with the new time; the active name keeps
  // the session start, 09-26-53, in the new folder.
  advance(hours(15));  // 2025-03-15 00:26:53
  l.Debug("next day");
  std::string archived =
      pathJoin(dayFolder("2025-03-14"), "session_2025-03-14_09-26-53_20250315T002653.log");
  std::string active = pathJoin(dayFolder("2025-03-15"), kSegmentName);
  EXPECT_EQ(l.currentLogPath(), active);
  EXPECT_EQ(fileLines(archived).size(), 1u);
  EXPECT_FALSE(exists(pathJoin(dayFolder("2025-03-14"), kSegmentName)));
  auto fresh = fileLines(active);
  ASSERT_EQ(fresh.size(), 2u);
  expectRotationLine(fresh[0], archived, active);
}

TEST_F(RotationTest, TwoRotationsInOneSecondKeepBothArchives) {
  DevelopmentLogger& l = startSmall();
  std::string active = l.currentLogPath();
  fillSegment(l, active, 1024);
  // The clock stands still, so both archives ask for the stamp 20250314T092653 and the second gets
  // the suffix _2.
  l.Debug("first rotation");
  fillSegment(l, active, 1024);
  l.Debug("second rotation");
  std::string first =
      pathJoin(dayFolder("2025-03-14"), "session_2025-03-14_09-26-53_20250314T092653.log");
  std::string second =
      pathJoin(dayFolder("2025-03-14"), "session_2025-03-14_09-26-53_20250314T092653_2.log");
  ASSERT_TRUE(exists(first));
  ASSERT_TRUE(exists(second));
  EXPECT_NE(parsed(fileLines(first).front())["message"],
            "Log segment rotated");  // the original segment
  EXPECT_EQ(parsed(fileLines(second).front())["message"], "Log segment rotated");
}

TEST_F(RotationTest, RotationLineEscapesAwkwardPaths) {
  root = pathJoin(tmp, "we\\ird \"root\" <&>");
  DevelopmentLogger& l = start(options({root}));
  advance(hours(24));
  l.Debug("x");
  auto fresh = fileLines(l.currentLogPath());
  ASSERT_FALSE(fresh.empty());
  // Parsing must give back the exact path; the raw line is searched as well, since parsing would
  // hide whether <, & and > were escaped.
  OrderedJson rotation = parsed(fresh[0]);
  EXPECT_EQ(rotation["data"]["new_active"], l.currentLogPath());
  EXPECT_NE(fresh[0].find("\\u003c\\u0026\\u003e"), std::string::npos) << fresh[0];
}

TEST_F(RotationTest, LostSegmentIsReportedPerEntryAndRecoveredOnTheNextDay) {
  DevelopmentLogger& l = start();
  // The next day's folder cannot be made: a plain file holds its name.
  ASSERT_TRUE(writeFile(dayFolder("2025-03-15"), "").has_value());
  advance(hours(15));
  l.Debug("lost");
  std::string reported = drain(errors);
  EXPECT_NE(reported.find("Failed to create daily log dir during rotate: mkdir " +
                          dayFolder("2025-03-15")),
            std::string::npos)
      << reported;
  EXPECT_NE(reported.find("Failed to write log to file: write "), std::string::npos) << reported;
  EXPECT_NE(drain(console).find("lost"), std::string::npos);

  // Now 39 hours after the start, 2025-03-16 00:26:53, a day whose folder can be made. The lost
  // entry is not written later: the new file has two lines only.
  advance(hours(24));
  l.Debug("found again");
  std::string active = pathJoin(dayFolder("2025-03-16"), kSegmentName);
  EXPECT_EQ(l.currentLogPath(), active);
  auto fresh = fileLines(active);
  ASSERT_EQ(fresh.size(), 2u);
  EXPECT_EQ(parsed(fresh[0])["message"], "Log segment rotated");
  EXPECT_EQ(parsed(fresh[1])["message"], "found again");
}

TEST_F(RotationTest, MaintenanceTaskRotatesWithoutAnyEntry) {
  LoggerOptions o = options({root});
  // The rotation line is longer than 100 bytes too, so later ticks may rotate again. The test
  // therefore waits for the first archive, whose name the still clock fixes.
  o.maxSegmentSize = 100;  // the start entry alone is longer
  o.maintenanceInterval = milliseconds(5);
  start(std::move(o));
  std::string archived =
      pathJoin(dayFolder("2025-03-14"), "session_2025-03-14_09-26-53_20250314T092653.log");
  auto deadline = steady_clock::now() + seconds(10);
  while (!exists(archived) && steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(5));
  ASSERT_TRUE(exists(archived));
  // Must come before the active file is read, or another rotation could move it away meanwhile.
  logger.reset();  // stops the task
  EXPECT_EQ(parsed(fileLines(pathJoin(dayFolder("2025-03-14"), kSegmentName)).front())["message"],
            "Log segment rotated");
}

}  // namespace
}  // namespace tavrin::log
