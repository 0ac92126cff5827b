/*
 * Drives a logger on the fixture's clock and compares what each entry leaves in the segment file,
 * on the console and on the error stream. Starting the logger writes one entry of its own, so line
 * counts here are one more than the entries a test logs and reading begins at index 1. Further
 * tests cover counting by level, the choice of a log root, shared memory readings and writing from
 * several threads.
 */
#include <thread>

#include "logger_fixture.h"

namespace tavrin::log {
namespace {

const std::string kSession = "2025-03-14_09-26-53";
// Relative to the fixture's temporary folder. The day and the session name both come from the time
// at which the logger starts.
const std::string kSegment = "root/2025-03-14/session_2025-03-14_09-26-53.log";

// Lists the members in the order they are stored. Only with OrderedJson is that the order of the
// line in the file; a plain Json object sorts its keys.
std::vector<std::string> keys(const OrderedJson& object) {
  std::vector<std::string> out;
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
  return out;
}

TEST_F(LoggerTest, SessionStartsWithItsOwnEntryInTheDayFolder) {
  DevelopmentLogger& l = start();
  EXPECT_EQ(l.sessionID(), kSession);
  EXPECT_EQ(l.logDir(), root);
  EXPECT_EQ(l.currentLogPath(), pathJoin(tmp, kSegment));
  auto segment = fileLines(l.currentLogPath());
  ASSERT_EQ(segment.size(), 1u);
  auto entry = parseOrderedJson(segment[0]);
  ASSERT_TRUE(entry.has_value());
  // Comparing the list pins the order of the members as well as their presence.
  EXPECT_EQ(keys(*entry),
            (std::vector<std::string>{"timestamp", "session_id", "level", "message", "data",
                                      "duration_ms", "memory_usage", "caller_info"}));
  EXPECT_EQ((*entry)["message"], "Development session started");
  EXPECT_EQ((*entry)["level"], "SYSTEM");
  EXPECT_EQ((*entry)["duration_ms"], 0);
  const auto& data = (*entry)["data"];
  EXPECT_EQ(data["session_id"], kSession);
  // This is the folder of the day, whereas logDir() above returns the root.
  EXPECT_EQ(data["log_dir"], dayFolder("2025-03-14"));
  EXPECT_EQ(data["os"], "linux");
  EXPECT_TRUE(data.contains("arch") && data.contains("runtime_version"));
  const auto& memory = (*entry)["memory_usage"];
  EXPECT_EQ(keys(memory),
            (std::vector<std::string>{"alloc_mb", "total_alloc_mb", "sys_mb", "num_gc"}));
  EXPECT_EQ(memory["num_gc"], 0);
  EXPECT_GE(memory["sys_mb"].get<uint64_t>(), 1u);  // a running process holds at least a MiB
  EXPECT_EQ(drain(errors), "");
}

TEST_F(LoggerTest, EntryLineIsCompactEscapedJsonWithCallerOfTheLevelCall) {
  DevelopmentLogger& l = start();
  advance(microseconds(1500));
  // The call to Debug must stay on the very next line, since its line number is what caller_info
  // has to show.
  int line = __LINE__ + 1;
  l.Debug("a <b> & \"c\"", {{"z", 1}, {"a", "x<y"}, {"nested", {{"k", 2}, {"b", 1}}}});
  auto segment = fileLines(l.currentLogPath());
  ASSERT_EQ(segment.size(), 2u);
  std::string expectedHead =
      R"({"timestamp":"2025-03-14T09:26:53.0015Z","session_id":"2025-03-14_09-26-53","level":"DEBUG",)"
      R"("message":"a \u003cb\u003e \u0026 \"c\"","data":{"a":"x\u003cy","nested":{"b":1,"k":2},"z":1},)"
      R"("duration_ms":1.5,"memory_usage":{"alloc_mb":)";
  EXPECT_EQ(segment[1].substr(0, expectedHead.size()), expectedHead);
  EXPECT_TRUE(segment[1].ends_with(
      ",\"caller_info\":\"logger_entry_test.cpp:" + std::to_string(line) + "\"}"))
      << segment[1];
}

TEST_F(LoggerTest, TextsAndMemoryFiguresAreWrittenAsTheJsonWriterWritesThem) {
  LoggerOptions o = options({root});
  // Fixed figures allow an exact comparison. The largest 64-bit value would lose digits if it
  // passed through a double or turn negative as a signed number.
  o.readMemory = [] { return MemorySnapshot{5, UINT64_MAX, 0, 7}; };
  DevelopmentLogger& l = start(std::move(o));
  // Covers an empty text, control characters, quotes and backslashes, the escaped HTML characters,
  // text beyond ASCII and a byte that is not valid UTF-8.
  const std::string messages[] = {"plain words: 1/2 (ok)",      "",         "tab\there",
                                  "quote \" and back\\slash",   "<&>",      "caf\u00e9 \u2028",
                                  std::string("bad \xFF byte"), "del \x7f", "~"};
  for (const std::string& m : messages) l.Debug(m);
  auto segment = fileLines(l.currentLogPath());
  ASSERT_EQ(segment.size(), std::size(messages) + 1);
  for (size_t i = 0; i < std::size(messages); ++i) {
    const std::string& line = segment[i + 1];
    // The expected text comes from the general JSON writer, so any other way of writing a message
    // must agree with it. Having duration_ms follow at once also shows that no data member was
    // written.
    EXPECT_NE(line.find(",\"message\":" + jsonCompact(Json(messages[i])) + ",\"duration_ms\":"),
              std::string::npos)
        << line;
    EXPECT_NE(
        line.find(
            R"(,"memory_usage":{"alloc_mb":5,"total_alloc_mb":18446744073709551615,"sys_mb":0,"num_gc":7},)"),
        std::string::npos)
        << line;
  }
}

TEST_F(LoggerTest, ConsoleLineIsColouredAndShowsIndentedSortedData) {
  DevelopmentLogger& l = start();
  drain(console);
  std::rewind(console);
  // Shown in full in the timestamp as .00234, but rounded to one decimal as 2.3ms in the
  // parentheses.
  advance(microseconds(2340));
  l.Debug("plain");
  l.System("with data", {{"b", {{"y", 1}, {"x", "<"}}}, {"a", "t"}});
  l.log("CUSTOM", "other level", Json::object());
  std::string got = drain(console);
  // The console stream also holds the start line; look at what came after it.
  auto all = lines(got);
  // Gathers everything from the first line that contains "plain" to the end, so later output that
  // was not expected fails the comparison too.
  std::string tail;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].find("plain") != std::string::npos) {
      for (size_t j = i; j < all.size(); ++j) tail += all[j] + "\n";
      break;
    }
  }
  // A level without a colour of its own gets the reset code in front. Data is indented two spaces
  // as a block, and the closing reset comes after its last brace, not after the first line. An
  // empty object prints no block.
  EXPECT_EQ(tail,
            "\x1b[37m[DEBUG]\x1b[0m 2025-03-14T09:26:53.00234Z - plain (2.3ms)\x1b[0m\n"
            "\x1b[34m[SYSTEM]\x1b[0m 2025-03-14T09:26:53.00234Z - with data (2.3ms)\n"
            "  {\n"
            "    \"a\": \"t\",\n"
            "    \"b\": {\n"
            "      \"x\": \"\\u003c\",\n"
            "      \"y\": 1\n"
            "    }\n"
            "  }\x1b[0m\n"
            "\x1b[0m[CUSTOM]\x1b[0m 2025-03-14T09:26:53.00234Z - other level (2.3ms)\x1b[0m\n");
}

TEST_F(LoggerTest, EmptyOrAbsentDataLeavesTheMemberOut) {
  DevelopmentLogger& l = start();
  l.Debug("none");
  l.Debug("empty", Json::object());
  auto segment = fileLines(l.currentLogPath());
  ASSERT_EQ(segment.size(), 3u);
  for (size_t i = 1; i < 3; ++i)
    EXPECT_EQ(segment[i].find("\"data\""), std::string::npos) << segment[i];
}

TEST_F(LoggerTest, EntriesCloseTogetherShareOneMemoryReading) {
  // The counter is shared because the options, and the function inside them, are moved into the
  // logger. Each reading reports its own number as alloc_mb, so an entry shows which reading it
  // used.
  auto reads = std::make_shared<uint64_t>(0);
  LoggerOptions o = options({root});
  o.readMemory = [reads] { return MemorySnapshot{++*reads, 0, 0, 0}; };
  DevelopmentLogger& l = start(std::move(o));  // the start entry takes reading 1
  struct Step {
    milliseconds advance;
    uint64_t reading;  // the "alloc_mb" the entry carries
  };
  // Steps add up: the clock stands at 99 ms, 100 ms, 150 ms and then 4850 ms before the start. A
  // reading is reused while it is less than 100 ms old, and one that lies in the future is not
  // reused, or it would stay in use until the clock caught up.
  const Step steps[] = {
      {milliseconds(99), 1},  // within the refresh time of the first reading
      {milliseconds(1), 2},   // 100 ms after it: read again
      {milliseconds(50), 2}, {milliseconds(-5000), 3},  // the clock was set back: read again
      {milliseconds(0), 3},
  };
  for (const Step& step : steps) {
    advance(step.advance);
    l.Debug("entry");
  }
  auto segment = fileLines(l.currentLogPath());
  ASSERT_EQ(segment.size(), std::size(steps) + 1);
  for (size_t i = 0; i < std::size(steps); ++i) {
    auto entry = parseJson(segment[i + 1]);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ((*entry)["memory_usage"]["alloc_mb"], steps[i].reading) << "entry " << i;
  }
}

TEST(LogLevels, ColoursAndCountersFollowTheLevel) {
  struct Case {
    const char* level;
    const char* colour;
  };
  // Level names are matched with case, so "debug" gets the same plain reset code as an empty name.
  const Case cases[] = {
      {"DEBUG", "\x1b[37m"},   {"ERROR", "\x1b[31m"},       {"SYSTEM", "\x1b[34m"},
      {"FEATURE", "\x1b[32m"}, {"PERFORMANCE", "\x1b[36m"}, {"TEST", "\x1b[33m"},
      {"GIT", "\x1b[35m"},     {"debug", "\x1b[0m"},        {"", "\x1b[0m"}};
  // Compares the characters; EXPECT_EQ would compare the two pointers.
  for (const Case& c : cases) EXPECT_STREQ(getColorForLevel(c.level), c.colour) << c.level;
}

TEST_F(LoggerTest, StatsCountEntriesByLevel) {
  DevelopmentLogger& l = start();
  for (const char* level : {"ERROR", "ERROR", "FEATURE", "TEST", "GIT", "PERFORMANCE", "DEBUG"})
    l.log(level, "m", {});
  SessionStats s = l.stats();
  // Seven entries from the loop and one from the start. PERFORMANCE and DEBUG show up only in this
  // total among the figures checked.
  EXPECT_EQ(s.TotalLogs, 8);  // the start entry too
  EXPECT_EQ(s.ErrorCount, 2);
  EXPECT_EQ(s.FeatureCount, 1);
  EXPECT_EQ(s.TestCount, 1);
  EXPECT_EQ(s.GitOperations, 1);
}

TEST_F(LoggerTest, UnusableRootsFallDownTheListSilently) {
  std::string second = pathJoin(tmp, "second");
  // The first root cannot be used, so the second is taken. No warning is due while one root in the
  // list works.
  DevelopmentLogger& l = start(options({blockedPath("first"), second}));
  EXPECT_EQ(l.logDir(), second);
  EXPECT_TRUE(l.currentLogPath().starts_with(pathJoin(second, "2025-03-14") + "/"));
  EXPECT_EQ(drain(errors), "");
}

TEST_F(LoggerTest, WithoutAnyRootOneWarningAndConsoleLinesGoOn) {
  DevelopmentLogger& l = start(options({blockedPath("a"), blockedPath("b")}));
  l.Debug("still shown");
  l.Debug("and again");
  EXPECT_EQ(l.logDir(), "");
  EXPECT_EQ(l.currentLogPath(), "");
  // Three entries were logged, counting the start entry, yet the warning appears once.
  EXPECT_EQ(drain(errors), "tavrin: no writable log directory; file logging disabled\n");
  std::string shown = drain(console);
  EXPECT_NE(shown.find("Development session started"), std::string::npos);
  EXPECT_NE(shown.find("and again"), std::string::npos);
  // The start entry has no day folder to name and shows "." instead.
  EXPECT_NE(shown.find("\"log_dir\": \".\""), std::string::npos) << shown;
  // With no root there is nothing to walk, and that counts as success.
  EXPECT_TRUE(l.CleanOldLogs(7).has_value());
}

TEST_F(LoggerTest, ThreadsNeverInterleaveLines) {
  DevelopmentLogger& l = start();
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The logger is captured by reference, which holds because the threads are joined before the
    // test ends. The thread number is copied, since the loop goes on changing it.
    threads.emplace_back([&l, t] {
      for (int i = 0; i < kEach; ++i) l.Debug("entry", {{"thread", t}, {"i", i}});
    });
  }
  // All writers must be finished before the file is read, or the count below could fall short.
  for (auto& t : threads) t.join();
  auto segment = fileLines(l.currentLogPath());
  // Four threads with 200 entries each and the start entry make 801 lines. A lost entry changes
  // the count, and two mixed lines would not parse.
  ASSERT_EQ(segment.size(), size_t{kThreads * kEach + 1});
  for (const auto& line : segment) ASSERT_TRUE(parseJson(line).has_value()) << line;
}

}  // namespace
}  // namespace tavrin::log
