// The logger inside the real program: the MCP preview tool converts to HTML, which logs.
#include <gtest/gtest.h>

#include "../testing/run_program.h"
#include "log/log_format.h"
#include "support/files.h"

namespace tavrin::log {
namespace {

const std::string kPreview =
    R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"preview_markdown","arguments":{"markdown":"# Hi"}}})"
    "\n";

struct LoggingProgram : testing::Test {
  testutil::TempDir dir;
  // Initialised from `dir`, so it must stay declared after it. The plain file itself appears only
  // in SetUp().
  std::string blocked = dir / "plain-file/logs";  // no folder can be made under a regular file
  void SetUp() override {
    testutil::spit(dir / "plain-file", "x");
    ASSERT_TRUE(mkdirAll(dir / "work").has_value());
  }
  testutil::ProgramResult runPreview(std::map<std::string, std::optional<std::string>> env) {
    env["TAVRIN_HOME"] = dir / "home";
    // Runs in `work`, so the "./logs" candidate lands in the scratch folder and not where the
    // tests were started.
    return testutil::runProgram(TAVRIN_BINARY, {"mcp"}, env, dir / "work", kPreview);
  }
  // The program runs on the real clock, so the folder name is worked out at run time, unlike the
  // fixed dates of the tests that move their own clock.
  std::string today() const { return dayFolderName(std::chrono::system_clock::now()); }
};

TEST_F(LoggingProgram, UnwritableLogDirFallsBackToLocalLogsAndStdoutStaysClean) {
  auto r = runPreview({{"TAVRIN_LOG_DIR", blocked}});
  ASSERT_EQ(r.status, 0) << r.err;
  auto folder = readDir(dir / "work/logs/" + today());
  ASSERT_TRUE(folder.has_value()) << r.err;
  // One session without a rotation leaves exactly one segment, so front() below is the one this
  // run wrote.
  ASSERT_EQ(folder->size(), 1u);
  std::string segment = testutil::slurp(dir / "work/logs/" + today() + "/" + folder->front().name);
  EXPECT_NE(segment.find("\"message\":\"Converting markdown to HTML\""), std::string::npos)
      << segment;
  EXPECT_NE(segment.find("\"message\":\"HTML conversion completed\""), std::string::npos)
      << segment;
  EXPECT_EQ(r.out.find("[DEBUG]"), std::string::npos)
      << r.out;  // the protocol stream has responses only
  EXPECT_NE(r.err.find("[DEBUG]"), std::string::npos) << r.err;
}

TEST_F(LoggingProgram, NoUsableCandidateWarnsOnceAndConsoleLinesGoOn) {
  // Together with the variables below this blocks every candidate: the configured root, ./logs,
  // the cache folder and the temporary folder.
  testutil::spit(dir / "work/logs", "not a folder");
  auto r = runPreview({{"TAVRIN_LOG_DIR", blocked},
                       {"XDG_CACHE_HOME", dir / "plain-file/cache"},
                       {"TMPDIR", dir / "plain-file/tmp"}});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string warning = "tavrin: no writable log directory; file logging disabled\n";
  size_t at = r.err.find(warning);
  ASSERT_NE(at, std::string::npos) << r.err;
  // Searching on from one past the first match finds a repeat, if there is one.
  EXPECT_EQ(r.err.find(warning, at + 1), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Converting markdown to HTML"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("\"id\":1"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tavrin::log
