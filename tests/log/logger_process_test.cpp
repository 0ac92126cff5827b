// The process-wide parts: the TAVRIN_LOG_DIR default, the root candidates taken from the
// environment, the one-time creation and the console switch to standard error.
#include <unistd.h>

#include <thread>

#include "log/log_root.h"
#include "logger_fixture.h"

namespace tavrin::log {
namespace {

// Sets or clears variables for one test and puts the old values back.
class EnvGuard {
 public:
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    // Copied before the change, because setenv() and unsetenv() may invalidate the pointer
    // getenv() returned. `had` tells an unset variable from an empty one, which the stored string
    // alone cannot.
    saved_.push_back({name, old != nullptr, old ? old : ""});
    if (value == nullptr) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value, 1);
    }
  }
  ~EnvGuard() {
    // Newest first, so a variable set twice ends at its first saved value: going from "/a" to "/b"
    // to "/c" saves "/a" and "/b", and the loop restores "/b", then "/a".
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->had) {
        ::setenv(it->name.c_str(), it->value.c_str(), 1);
      } else {
        ::unsetenv(it->name.c_str());
      }
    }
  }

 private:
  struct Saved {
    std::string name;
    bool had;
    std::string value;
  };
  std::vector<Saved> saved_;
};

std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? "<unset>" : v;
}

TEST(SetLogDir, DefaultsOnlyAnUnsetOrEmptyVariable) {
  struct Case {
    const char* name;
    const char* logDir;
    const char* xdg;
    const char* home;
    const char* expected;
  };
  // Three spaces count as set here, while logRootCandidates() in the next test trims them away to
  // nothing. An empty HOME, like a missing one, names no cache folder.
  const Case cases[] = {
      {"unset, cache from XDG", nullptr, "/x/cache", "/home/u", "/x/cache/tavrin/logs"},
      {"empty, cache from HOME", "", nullptr, "/home/u", "/home/u/.cache/tavrin/logs"},
      {"relative XDG names no cache", nullptr, "rel/cache", "", "/t/tavrin-logs"},
      {"no cache folder at all", nullptr, nullptr, nullptr, "/t/tavrin-logs"},
      {"blanks are kept", "   ", "/x/cache", "/home/u", "   "},
      {"set is kept", "/mine", "/x/cache", "/home/u", "/mine"},
  };
  for (const Case& c : cases) {
    // One guard per pass puts the variables back before the next case, so no case sees the value
    // setLogDir() wrote in the one before.
    EnvGuard env;
    env.set("TAVRIN_LOG_DIR", c.logDir);
    env.set("XDG_CACHE_HOME", c.xdg);
    env.set("HOME", c.home);
    env.set("TMPDIR", "/t");
    setLogDir();
    EXPECT_EQ(envValue("TAVRIN_LOG_DIR"), c.expected) << c.name;
  }
}

TEST(LogRootCandidates, ConfiguredThenLocalThenCacheThenTemp) {
  EnvGuard env;
  env.set("TAVRIN_LOG_DIR", "  /configured \t");
  env.set("XDG_CACHE_HOME", "/x/cache");
  env.set("TMPDIR", "/t");
  EXPECT_EQ(logRootCandidates(),
            (std::vector<std::string>{"/configured", "./logs", "/x/cache/tavrin/logs",
                                      "/t/tavrin-logs"}));
  // Blanks alone give no configured candidate, and without XDG_CACHE_HOME and HOME the cache
  // candidate drops out too, so two of the four remain.
  env.set("TAVRIN_LOG_DIR", "   ");
  env.set("XDG_CACHE_HOME", nullptr);
  env.set("HOME", nullptr);
  EXPECT_EQ(logRootCandidates(), (std::vector<std::string>{"./logs", "/t/tavrin-logs"}));
}

// Runs in a scratch working folder so "./logs" lands there.
class EnvironmentRootTest : public LoggerTest {
 protected:
  void SetUp() override {
    LoggerTest::SetUp();
    // A null buffer makes getcwd() allocate the path, which is therefore copied and freed.
    char* cwd = ::getcwd(nullptr, 0);
    oldCwd = cwd;
    std::free(cwd);
    work = pathJoin(tmp, "work");
    ASSERT_TRUE(mkdirAll(work).has_value());
    ASSERT_EQ(::chdir(work.c_str()), 0);
  }
  void TearDown() override {
    // Leaves `work` before the base class removes `tmp` around it. The variables come back later,
    // when the fixture object and its `env` are destroyed.
    EXPECT_EQ(::chdir(oldCwd.c_str()), 0);
    LoggerTest::TearDown();
  }
  LoggerOptions fromEnvironment() {
    LoggerOptions o = options({});
    // options({}) sets an empty list of candidates; clearing the optional instead makes the logger
    // take them from the environment.
    o.rootCandidates.reset();
    return o;
  }
  std::string oldCwd;
  std::string work;
  EnvGuard env;
};

TEST_F(EnvironmentRootTest, UnwritableConfiguredRootFallsBackToLocalLogs) {
  env.set("TAVRIN_LOG_DIR", blockedPath("logs").c_str());
  DevelopmentLogger& l = start(fromEnvironment());
  EXPECT_EQ(l.logDir(), "./logs");
  EXPECT_TRUE(exists(pathJoin(work, "logs/2025-03-14/session_2025-03-14_09-26-53.log")));
}

TEST_F(EnvironmentRootTest, ThenToTheCacheFolderAndTheTemporaryFolder) {
  env.set("TAVRIN_LOG_DIR", blockedPath("logs").c_str());
  ASSERT_TRUE(writeFile(pathJoin(work, "logs"), "not a folder").has_value());
  std::string cache = pathJoin(tmp, "cache");
  env.set("XDG_CACHE_HOME", cache.c_str());
  EXPECT_EQ(start(fromEnvironment()).logDir(), pathJoin(cache, "tavrin/logs"));

  env.set("XDG_CACHE_HOME", blockedPath("cache").c_str());
  env.set("TMPDIR", tmp.c_str());
  EXPECT_EQ(start(fromEnvironment()).logDir(), pathJoin(tmp, "tavrin-logs"));

  env.set("TMPDIR", blockedPath("tmp").c_str());
  DevelopmentLogger& none = start(fromEnvironment());
  EXPECT_EQ(none.logDir(), "");
  // The stream has gathered the output of all three loggers, so the exact match also shows that
  // the first two fell back without a message.
  EXPECT_EQ(drain(errors), "tavrin: no writable log directory; file logging disabled\n");
}

TEST(ProcessLogger, CreatedOnceUnderRacingThreadsAndConsoleMovesToStderr) {
  auto dir = createTempDir("", "tavrin-log-test-*");
  ASSERT_TRUE(dir.has_value());
  EnvGuard env;
  // Has to come before the first Get(), which creates the logger with its root taken from the
  // environment.
  env.set("TAVRIN_LOG_DIR", dir->c_str());
  UseStderrForConsole(true);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::vector<DevelopmentLogger*> seen(8);
  std::vector<std::thread> threads;
  // `seen` keeps its size and each thread writes its own element, so no lock is needed; the joins
  // make the results visible to this thread.
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &Get(); });
  for (auto& t : threads) t.join();
  Get().Debug("to stderr");
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  UseStderrForConsole(false);
  for (DevelopmentLogger* l : seen) EXPECT_EQ(l, &Initialize());
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find("to stderr"), std::string::npos);
  // One line is the session start, the other the Debug() call above.
  auto segment = fileLines(Get().currentLogPath());
  ASSERT_EQ(segment.size(), 2u);  // exactly one session start
  EXPECT_TRUE(Get().currentLogPath().starts_with(*dir + "/"));
  removeAllQuietly(*dir);
}

}  // namespace
}  // namespace tavrin::log
