#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "cdp/base64.h"
#include "cdp/browser.h"
#include "cdp/process.h"
#include "pdf/pdf_test_env.h"

namespace tavrin::cdp {
namespace {

using testing::processesLeft;
using testing::processesMentioning;
using testing::ScopedEnv;
using testing::TempFolder;
using testing::writeExecutable;

// A value no other process carries, inherited by everything the test starts.
std::string uniqueMarker(const TempFolder& folder) { return "marker" + folder.path(); }

TEST(Process, EndReachesTheWholeGroupAndReapsTheLeader) {
  TempFolder folder;
  std::string marker = uniqueMarker(folder);
  ScopedEnv env("TAVRIN_TEST_MARKER", marker.c_str());
  std::string script = folder.path() + "/forker";
  writeExecutable(script, "#!/bin/sh\nsleep 300 &\necho started >&2\nexec sleep 301\n");

  auto process = Process::start(script, {});
  ASSERT_TRUE(process) << process.error().message();
  int err = process->takeStderr();
  pollfd p{err, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1);  // the child is running and its stderr reaches us
  char buf[16] = {};
  EXPECT_EQ(::read(err, buf, sizeof buf), 8);
  EXPECT_STREQ(buf, "started\n");
  ::close(err);
  // The shell and its background child; a process in the middle of exec is briefly unreadable.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (processesMentioning(marker).size() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(processesMentioning(marker).size(), 2u);

  process->end(std::chrono::milliseconds(2000));

  EXPECT_EQ(process->pid(), -1);
  EXPECT_EQ(processesLeft(marker), std::vector<std::string>{});
}

// An interrupted export must not leave a browser running: the child goes with the thread
// that started it.
TEST(Process, DiesWithTheThreadThatStartedIt) {
  Result<Process> process = fail("not started");
  std::thread([&] { process = Process::start("/bin/sleep", {"300"}); }).join();
  ASSERT_TRUE(process) << process.error().message();
  EXPECT_TRUE(process->waitExit(std::chrono::seconds(10)));
  process->end(std::chrono::milliseconds(0));
}

TEST(Process, MissingProgramIsAnError) {
  auto process = Process::start("/nonexistent/browser", {"--headless"});
  ASSERT_FALSE(process);
  EXPECT_EQ(process.error().message(), "start /nonexistent/browser: no such file or directory");
}

// "NAME=value" replaces an inherited variable, "NAME" removes it (a proxy setting must not reach
// the browser), and a variable that merely starts with the same letters stays.
TEST(Process, EnvironmentChangesReplaceAndRemoveVariables) {
  ScopedEnv kept("TAVRIN_TEST_PROXY_KEPT", "kept");
  ScopedEnv removed("TAVRIN_TEST_PROXY", "inherited");
  ScopedEnv replaced("TAVRIN_TEST_OTHER", "inherited");
  auto process = Process::start(
      "/bin/sh",
      {"-c", "echo \"${TAVRIN_TEST_PROXY-unset}|$TAVRIN_TEST_OTHER|$TAVRIN_TEST_PROXY_KEPT\" >&2"},
      {"TAVRIN_TEST_PROXY", "TAVRIN_TEST_OTHER=new"});
  ASSERT_TRUE(process) << process.error().message();
  int err = process->takeStderr();
  std::string text;
  char buf[256];
  pollfd p{err, POLLIN, 0};
  while (::poll(&p, 1, 10000) == 1) {
    ssize_t n = ::read(err, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(err);
  process->end(std::chrono::milliseconds(0));
  EXPECT_EQ(text, "unset|new|kept\n");
}

TEST(LookPath, SkipsRelativeAndEmptyElements) {
  TempFolder folder;
  writeExecutable(folder.path() + "/bin/tool", "#!/bin/sh\n");
  writeExecutable(folder.path() + "/tool", "#!/bin/sh\n");
  auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  {
    ScopedEnv path("PATH", ":.:bin");
    EXPECT_EQ(lookPath("tool"), "");
  }
  {
    ScopedEnv path("PATH", ("::" + folder.path() + "/bin/").c_str());
    EXPECT_EQ(lookPath("tool"), folder.path() + "/bin/tool");
  }
  EXPECT_EQ(lookPath(folder.path() + "/tool"), folder.path() + "/tool");
  EXPECT_EQ(lookPath(folder.path() + "/bin"), "");
  std::filesystem::current_path(cwd);
}

TEST(DecodeBase64, DecodesPaddedTextAndRejectsTheRest) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", ""},
      {"JVBERi0=", "%PDF-"},
      {"JVBERg==", "%PDF"},
      {"JVBE", "%PD"},
      {"AP8A", std::string("\0\xff\0", 3)},
      {"JVBER", std::nullopt},     // length not a multiple of 4
      {"JV=E", std::nullopt},      // padding in the middle
      {"JVBE====", std::nullopt},  // too much padding
      {"JV*E", std::nullopt},
      {"JVBERh==", std::nullopt},  // bits set past the last byte: not what an encoder writes
  };
  for (const auto& c : cases) EXPECT_EQ(decodeBase64(c.text), c.bytes) << c.text;
}

// ---- Launching: fake browsers show the start failures without needing a real one.

class Launch : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_TRUE(profiles_.entries().empty()) << "profile folder left behind";
    EXPECT_EQ(processesLeft(marker_), std::vector<std::string>{});
  }
  LaunchOptions options(const std::string& script, const std::string& shell = "/bin/sh") {
    LaunchOptions o;
    o.executable = scripts_.path() + "/browser";
    writeExecutable(o.executable, "#!" + shell + "\n" + script);
    o.profileFolder = profiles_.path();
    return o;
  }
  TempFolder scripts_, profiles_;
  std::string marker_ = uniqueMarker(profiles_);
  ScopedEnv env_{"TAVRIN_TEST_MARKER", marker_.c_str()};
};

TEST_F(Launch, StartFailuresSayWhatHappened) {
  struct Case {
    const char* name;
    std::string script;
    std::chrono::milliseconds announceLimit;
    std::chrono::milliseconds overall;
    std::string message;
  } cases[] = {
      {"silent", "exec sleep 300\n", std::chrono::milliseconds(300), std::chrono::seconds(10),
       "browser did not announce its devtools address within 300ms"},
      {"overall limit first", "exec sleep 300\n", std::chrono::seconds(20),
       std::chrono::milliseconds(300), "context deadline exceeded"},
      {"exits", "echo noise >&2\necho 'cannot open display' >&2\nexit 1\n",
       std::chrono::seconds(20), std::chrono::seconds(10),
       "browser exited before announcing its devtools address: cannot open display"},
      {"closes the pipe", "exec 3<&- 4>&-\nexec sleep 300\n", std::chrono::seconds(20),
       std::chrono::seconds(10), "devtools connection: browser closed the pipe"},
      {"answers nonsense", "printf 'not json\\0{\"id\":\"1\"}\\0[]\\0' >&4\nexec sleep 300\n",
       std::chrono::milliseconds(300), std::chrono::seconds(10),
       "browser did not announce its devtools address within 300ms"},
  };
  for (const auto& c : cases) {
    LaunchOptions o = options(c.script);
    o.announceLimit = c.announceLimit;
    auto browser = Browser::launch(o, Clock::now() + c.overall);
    ASSERT_FALSE(browser) << c.name;
    EXPECT_EQ(browser.error().message(), c.message) << c.name;
    EXPECT_EQ(processesLeft(marker_), std::vector<std::string>{}) << c.name;
  }
}

// A fake browser that answers the first command on its pipe the way a browser that came up
// does, with an event in the same write as the reply.
constexpr const char* kAnswerFirstCommand = R"(IFS= read -r -d '' command <&3 || exit 0
[[ $command =~ \"id\":([0-9]+) ]] || exit 0
printf '{"method":"Fake.event","params":{}}\0{"id":%s,"result":{}}\0' "${BASH_REMATCH[1]}" >&4
)";

// "number target" for each open descriptor; one the program closes meanwhile is left out.
std::vector<std::string> descriptorsOf(int pid) {
  std::vector<std::string> fds;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code gone;
    std::string target = std::filesystem::read_symlink(entry.path(), gone).string();
    if (!gone) fds.push_back(entry.path().filename().string() + " " + target);
  }
  std::sort(fds.begin(), fds.end(),
            [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
  return fds;
}

// The browser gets one socket as its descriptors 3 and 4 and nothing else of this process;
// another child started meanwhile gets neither.
TEST_F(Launch, PipeIsTheBrowsersThirdAndFourthDescriptorAndReachesNoOtherChild) {
  auto browser =
      Browser::launch(options(std::string(kAnswerFirstCommand) + "exec sleep 300\n", "/bin/bash"),
                      Clock::now() + std::chrono::seconds(10));
  ASSERT_TRUE(browser) << browser.error().message();
  auto event = (*browser)->nextEvent(Clock::now() + std::chrono::seconds(10));
  ASSERT_TRUE(event) << event.error().message();
  EXPECT_EQ((*event)["method"], "Fake.event");

  // Once the script has become the sleep, the descriptors are the program's own.
  std::string cmdline = "/proc/" + std::to_string((*browser)->pid()) + "/cmdline";
  auto until = Clock::now() + std::chrono::seconds(10);
  while (!testing::readWhole(cmdline).starts_with("sleep") && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto fds = descriptorsOf((*browser)->pid());
  ASSERT_GE(fds.size(), 5u) << ::testing::PrintToString(fds);
  std::string socket = fds[3].substr(2);
  EXPECT_TRUE(socket.starts_with("socket:[")) << socket;
  EXPECT_EQ(fds[4], "4 " + socket);
  // Only what the program opens itself (a locale file at start) may come after them.
  for (size_t i = 5; i < fds.size(); ++i) EXPECT_NE(fds[i].find(" /"), std::string::npos) << fds[i];

  auto other = Process::start("/bin/sleep", {"300"});
  ASSERT_TRUE(other) << other.error().message();
  // Only what the program opens itself (a locale file at start) may join its three streams.
  for (const std::string& fd : descriptorsOf(other->pid())) {
    EXPECT_TRUE(fd.starts_with("0 ") || fd.starts_with("1 ") || fd.starts_with("2 ") ||
                fd.find(" /") != std::string::npos)
        << fd;
  }
  other->end(std::chrono::milliseconds(0));
  (*browser)->close();
}

// A browser that dies while a command waits ends the wait at once with the reason, not at the
// command's deadline.
TEST_F(Launch, BrowserThatDiesFailsThePendingCommand) {
  auto browser = Browser::launch(
      options(std::string(kAnswerFirstCommand) + "IFS= read -r -d '' command <&3\nexit 0\n",
              "/bin/bash"),
      Clock::now() + std::chrono::seconds(10));
  ASSERT_TRUE(browser) << browser.error().message();
  auto reply =
      (*browser)->call("Page.enable", Json::object(), "", Clock::now() + std::chrono::seconds(120));
  ASSERT_FALSE(reply);
  EXPECT_FALSE(is(reply.error(), DeadlineExceededKind)) << reply.error().message();
  EXPECT_TRUE(reply.error().message().starts_with("devtools connection: browser "))
      << reply.error().message();
  EXPECT_FALSE((*browser)->usable());
}

TEST_F(Launch, RealBrowserAnswersCommandsAndSurvivesATimedOutOne) {
  LaunchOptions o;
  for (const auto& name : defaultExecutableNames()) {
    if (o.executable = lookPath(name); !o.executable.empty()) break;
  }
  if (o.executable.empty())
    GTEST_SKIP() << "needs a Chromium-family browser (Debian package chromium)";
  if (::geteuid() == 0) o.flags["no-sandbox"] = "";
  o.profileFolder = profiles_.path();
  auto browser = Browser::launch(o, Clock::now() + std::chrono::seconds(30));
  ASSERT_TRUE(browser) << browser.error().message();
  auto deadline = Clock::now() + std::chrono::seconds(10);

  auto version = (*browser)->call("Browser.getVersion", Json::object(), "", deadline);
  ASSERT_TRUE(version) << version.error().message();
  EXPECT_TRUE(version->contains("product"));
  // Driven over its pipe, the browser listens on no TCP port another local user could find.
  EXPECT_FALSE(testing::processesMentioning(marker_).empty());
  EXPECT_EQ(testing::tcpListenersOf(marker_), std::vector<std::string>{});

  auto unknown = (*browser)->call("Nothing.here", Json::object(), "", deadline);
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().message().starts_with("Nothing.here: ")) << unknown.error().message();

  // A command that runs out of time leaves the connection usable, and its late reply is
  // not taken for the answer to the next command.
  auto target = (*browser)->call("Target.createTarget", {{"url", "about:blank"}}, "", deadline);
  ASSERT_TRUE(target) << target.error().message();
  auto attached =
      (*browser)->call("Target.attachToTarget",
                       {{"targetId", (*target)["targetId"]}, {"flatten", true}}, "", deadline);
  ASSERT_TRUE(attached) << attached.error().message();
  std::string session = (*attached)["sessionId"];
  auto evaluate = [&](const char* expression, Deadline until) {
    return (*browser)->call(
        "Runtime.evaluate",
        {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}}, session,
        until);
  };
  auto late = evaluate("new Promise((r) => setTimeout(() => r(1), 300))",
                       Clock::now() + std::chrono::milliseconds(50));
  ASSERT_FALSE(late);
  EXPECT_TRUE(is(late.error(), DeadlineExceededKind)) << late.error().message();
  auto next = evaluate("new Promise((r) => setTimeout(() => r(2), 600))", deadline);
  ASSERT_TRUE(next) << next.error().message();
  EXPECT_EQ((*next)["result"]["value"], 2);

  std::string profile = (*browser)->profile();
  EXPECT_TRUE(std::filesystem::is_directory(profile));
  (*browser)->close();
  EXPECT_FALSE(std::filesystem::exists(profile));
}

}  // namespace
}  // namespace tavrin::cdp
