// The PDF export as users and assistants reach it, through the tavrin program: a hostile
// document cannot read the machine or reach its services, and an interrupted export leaves
// nothing behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cdp/base64.h"
#include "pdf/pdf_export.h"
#include "pdf_test_env.h"
#include "support/json.h"
#include "testing/loopback_server.h"

extern char** environ;

namespace tavrin::convert {
namespace {

using testing::commandOutput;
using testing::TempFolder;
using testutil::kServiceSecret;
using testutil::RecordingServer;

// An 8 x 8 PNG.
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x08\x00\x00\x00"
    "\x08"
    "\x08\x02\x00\x00\x00\x4b\x6d\x29\xdc\x00\x00\x00\x11\x49\x44\x41\x54\x78\x9c\x63\x50\x48\x38"
    "\x80"
    "\x15\x31\x0c\x2d\x09\x00\x1a\x99\x50\x01\x3e\x37\x57\x98\x00\x00\x00\x00\x49\x45\x4e\x44\xae"
    "\x42"
    "\x60\x82",
    74);

constexpr const char* kFolderSecret = "DOCUMENT-FOLDER-SECRET";

// Every way the document could read a local file or reach a local service, and one picture
// that belongs to it.
std::string hostileMarkdown(const std::string& service) {
  return "# Hostile document\n\nVISIBLE-TEXT\n\n![photo](photo.png)\n\n"
         "<iframe src=\"file:///etc/passwd\"></iframe>\n"
         "<iframe src=\"file:///etc/\"></iframe>\n"
         "<iframe src=\"secret.txt\"></iframe>\n"
         "<object data=\"secret.txt\"></object>\n"
         "<embed src=\"secret.txt\">\n"
         "<img src=\"file:///etc/passwd\">\n"
         "<script>document.write(\"SCRIPT-RAN\")</script>\n"
         "<iframe src=\"" +
         service +
         "/frame\"></iframe>\n"
         "<link rel=\"stylesheet\" href=\"" +
         service +
         "/style.css\">\n"
         "<img src=\"" +
         service +
         "/picture.png\">\n"
         "<object data=\"" +
         service +
         "/object\"></object>\n"
         "<script>fetch(\"" +
         service +
         "/fetch\")</script>\n"
         "<img src=\"x\" onerror=\"fetch('" +
         service + "/onerror')\">\n";
}

// A long document of the usual kinds of blocks, about `bytes` long.
std::string realisticMarkdown(size_t bytes) {
  std::string text;
  for (int section = 1; text.size() < bytes; ++section) {
    std::string n = std::to_string(section);
    text += "## Section " + n + "\n\n";
    text += "This paragraph of section " + n +
            " talks about *budgets*, **plans** and `code`, with a "
            "[link](https://example.com/" +
            n +
            ") and enough words to fill a few lines of the page. "
            "It goes on for a while, as real notes do, before it reaches its end.\n\n";
    text += "- first point of " + n + "\n- second point\n  - nested detail\n- third point\n\n";
    text +=
        "| Item | Amount | Note |\n|---|---:|---|\n| Rent | 1200 | monthly |\n| Food | 450 | "
        "varies |\n\n";
    text += "```\nint section = " + n +
            ";\nreturn section * 2;\n```\n\n> A quoted remark in section " + n + ".\n\n";
  }
  return text;
}

// tavrin as a child process: standard input on a pipe, the other streams in files.
class Tavrin {
 public:
  Tavrin(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
         const std::string& ioFolder, const std::string& cwd = "")
      : outPath_(ioFolder + "/stdout"), errPath_(ioFolder + "/stderr") {
    std::vector<std::string> argStrings{TAVRIN_BINARY};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      if (size_t eq = entry.find('='); eq != std::string::npos)
        vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [k, v] : env) vars[k] = v;
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : vars) envStrings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    input_ = in[1];
  }
  ~Tavrin() {
    closeInput();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Tavrin(const Tavrin&) = delete;
  Tavrin& operator=(const Tavrin&) = delete;

  pid_t pid() const { return pid_; }
  void write(const std::string& text) {
    for (size_t done = 0; done < text.size();) {
      ssize_t n = ::write(input_, text.data() + done, text.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  void closeInput() {
    if (input_ >= 0) ::close(std::exchange(input_, -1));
  }
  // The raw wait status once the program ended.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  std::string out() const { return testing::readWhole(outPath_); }
  std::string err() const { return testing::readWhole(errPath_); }

 private:
  std::string outPath_, errPath_;
  pid_t pid_ = -1;
  int input_ = -1;
};

std::string mcpCall(int id, const std::string& tool, const std::string& markdown) {
  Json call = {{"jsonrpc", "2.0"},
               {"id", id},
               {"method", "tools/call"},
               {"params", {{"name", tool}, {"arguments", {{"markdown", markdown}}}}}};
  return call.dump() + "\n";
}

class PrintProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    if (FindChromium().empty())
      GTEST_SKIP() << "needs a Chromium-family browser (Debian package chromium)";
    std::filesystem::create_directories(doc_);
    std::ofstream(doc_ + "/photo.png", std::ios::binary) << kPng;
    std::ofstream(doc_ + "/secret.txt") << kFolderSecret << "\n";
  }
  void TearDown() override {
    EXPECT_TRUE(tmp_.entries().empty())
        << "left in the temporary folder: " << ::testing::PrintToString(tmp_.entries());
    EXPECT_EQ(testing::processesLeft(tmp_.path()), std::vector<std::string>{});
  }

  std::map<std::string, std::string> env() const {
    return {{"TMPDIR", tmp_.path()},
            {"TAVRIN_HOME", home_.path()},
            {"TAVRIN_LOG_DIR", home_.path() + "/logs"}};
  }
  std::string save(const std::string& name, const std::string& bytes) {
    std::string path = io_.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static std::string pdfText(const std::string& file) {
    return commandOutput("pdftotext '" + file + "' - 2>&1");
  }
  // Whether the PDF holds an image of the given size (the browser adds icons of its own for
  // refused frames and objects).
  static bool hasImage(const std::string& file, int width, int height) {
    std::istringstream list(commandOutput("pdfimages -list '" + file + "' 2>/dev/null"));
    std::string page, num, type;
    int w = 0, h = 0;
    for (std::string line; std::getline(list, line);) {
      std::istringstream fields(line);
      if (fields >> page >> num >> type >> w >> h && type == "image" && w == width && h == height)
        return true;
    }
    return false;
  }
  static void expectNothingLeaked(const std::string& text) {
    for (const char* leak :
         {"root:x:0:0", "Index of", kFolderSecret, kServiceSecret, "SCRIPT-RAN"}) {
      EXPECT_EQ(text.find(leak), std::string::npos) << leak << " reached the PDF:\n" << text;
    }
  }

  TempFolder tmp_, home_, io_, work_;
  std::string doc_ = work_.path() + "/doc";
};

TEST_F(PrintProcess, HostileDocumentFromTheCommandLinePrintsOnlyItsOwnContent) {
  RecordingServer service;
  std::ofstream(doc_ + "/hostile.md") << hostileMarkdown(service.base());
  std::string out = work_.path() + "/out";
  Tavrin tavrin({"convert", doc_ + "/hostile.md", "--to", "pdf", "--out", out}, env(), io_.path());
  int status = tavrin.wait();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << tavrin.err();
  std::string text = pdfText(out + "/hostile.pdf");
  EXPECT_NE(text.find("VISIBLE-TEXT"), std::string::npos) << text;
  expectNothingLeaked(text);
  EXPECT_TRUE(hasImage(out + "/hostile.pdf", 8, 8))
      << "the picture beside the document still prints";
  EXPECT_EQ(service.hits(), std::vector<std::string>{});
}

TEST_F(PrintProcess, HostileDocumentFromAnAssistantPrintsOnlyItsOwnContent) {
  RecordingServer service;
  Tavrin tavrin({"mcp"}, env(), io_.path(), doc_);
  // The server runs in the document folder: relative paths must not reach its files either.
  tavrin.write(mcpCall(1, "convert_to_pdf", hostileMarkdown(service.base())));
  tavrin.closeInput();
  int status = tavrin.wait();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << tavrin.err();
  auto reply = parseJson(tavrin.out());
  ASSERT_TRUE(reply) << tavrin.out();
  const Json& result = (*reply)["result"];
  ASSERT_FALSE(result.value("isError", true)) << tavrin.out();
  auto pdf = cdp::decodeBase64(result["content"][0]["text"].get<std::string>());
  ASSERT_TRUE(pdf);
  std::string text = pdfText(save("assistant.pdf", *pdf));
  EXPECT_NE(text.find("VISIBLE-TEXT"), std::string::npos) << text;
  expectNothingLeaked(text);
  EXPECT_EQ(service.hits(), std::vector<std::string>{});
}

// The temporary entries in tmp that the tavrin process pid made.
std::vector<std::string> entriesOf(const TempFolder& tmp, pid_t pid) {
  std::vector<std::string> names;
  for (const auto& name : tmp.entries()) {
    for (const char* prefix : {"tavrin-profile-", "tavrin-print-"}) {
      if (name.starts_with(prefix + std::to_string(pid) + "-")) names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Waits until the export's browser runs: its profile folder exists and a process other than
// tavrin carries the private temporary folder in its environment.
bool browserRunning(const TempFolder& tmp, pid_t tavrin) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    bool profile = false;
    for (const auto& name : entriesOf(tmp, tavrin))
      profile = profile || name.starts_with("tavrin-profile-");
    auto processes = testing::processesMentioning(tmp.path());
    std::erase_if(processes, [&](const std::string& p) {
      return p.starts_with(std::to_string(tavrin) + ":");
    });
    if (profile && !processes.empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

struct SignalCase {
  const char* name;
  int signal;
  bool mcp;
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class PrintInterrupted : public PrintProcess, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(PrintInterrupted, EndsTheBrowserRemovesItsFilesAndExitsWithTheSignalStatus) {
  const SignalCase& c = GetParam();
  // Long enough that the print is still running when the signal comes.
  std::string markdown = realisticMarkdown(400000);
  std::string source = doc_ + "/long.md";
  std::ofstream(source) << markdown;
  std::vector<std::string> args = c.mcp
                                      ? std::vector<std::string>{"mcp"}
                                      : std::vector<std::string>{"convert", source, "--to", "pdf"};
  Tavrin tavrin(args, env(), io_.path());
  if (c.mcp) tavrin.write(mcpCall(1, "convert_to_pdf", markdown));
  ASSERT_TRUE(browserRunning(tmp_, tavrin.pid())) << tavrin.err();
  ::kill(tavrin.pid(), c.signal);
  int status = tavrin.wait();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
  EXPECT_FALSE(std::filesystem::exists(doc_ + "/long.pdf"));
  EXPECT_EQ(tavrin.out(), "");
  // TearDown checks the temporary folder and the processes.
}

// Nothing of the browser listens on a TCP port at any moment of a print: the protocol runs over
// its pipe, where no other local user can reach it.
TEST_F(PrintProcess, BrowserListensOnNoTcpPortDuringThePrint) {
  std::string source = doc_ + "/long.md";
  std::ofstream(source) << realisticMarkdown(50000);
  Tavrin tavrin({"convert", source, "--to", "pdf"}, env(), io_.path());
  std::string self = std::to_string(tavrin.pid()) + ":";
  std::set<std::string> listeners;
  int samples = 0;  // taken while a browser process ran
  int status = 0;
  while (::waitpid(tavrin.pid(), &status, WNOHANG) == 0) {
    auto processes = testing::processesMentioning(tmp_.path());
    std::erase_if(processes, [&](const std::string& p) { return p.starts_with(self); });
    auto found = testing::tcpListenersOf(tmp_.path());
    listeners.insert(found.begin(), found.end());
    samples += processes.empty() ? 0 : 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << tavrin.err();
  EXPECT_GT(samples, 0);
  EXPECT_EQ(listeners, std::set<std::string>{});
  EXPECT_TRUE(std::filesystem::exists(doc_ + "/long.pdf"));
  std::filesystem::remove(doc_ + "/long.pdf");
}

// With a proxy in every variable a program may read, the print of a document that refers to
// nothing remote makes no request at all: the browser has no traffic of its own.
TEST_F(PrintProcess, PrintOfAPlainDocumentSendsNothingThroughTheProxyOfTheEnvironment) {
  testutil::LoopbackServer proxy([](testutil::Connection& c) { c.reply(502, "no route\n"); });
  auto vars = env();
  for (const char* name :
       {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
    vars[name] = proxy.base();
  }
  std::ofstream(doc_ + "/plain.md") << "# Plain\n\nNothing but text.\n";
  Tavrin tavrin({"convert", doc_ + "/plain.md", "--to", "pdf"}, vars, io_.path());
  int status = tavrin.wait();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << tavrin.err();
  EXPECT_NE(pdfText(doc_ + "/plain.pdf").find("Nothing but text."), std::string::npos);
  EXPECT_EQ(proxy.hits(), std::vector<std::string>{});
}

// A killed export leaves its page (the document's text) and profile behind; the next export
// removes them, but never the files of an export that is still running.
TEST_F(PrintProcess, NextExportSweepsWhatAKilledOneLeftButNotALiveOnesFiles) {
  std::string source = doc_ + "/long.md";
  std::ofstream(source) << realisticMarkdown(400000);
  std::vector<std::string> killedFiles;
  {
    Tavrin killed({"convert", source, "--to", "pdf"}, env(), io_.path());
    ASSERT_TRUE(browserRunning(tmp_, killed.pid())) << killed.err();
    ::kill(killed.pid(), SIGKILL);
    pid_t pid = killed.pid();
    killed.wait();
    ASSERT_EQ(testing::processesLeft(tmp_.path()), std::vector<std::string>{});
    killedFiles = entriesOf(tmp_, pid);
  }
  ASSERT_EQ(killedFiles.size(), 2u) << ::testing::PrintToString(killedFiles);

  Tavrin live({"convert", source, "--to", "pdf"}, env(), io_.path());
  ASSERT_TRUE(browserRunning(tmp_, live.pid())) << live.err();
  ::kill(live.pid(), SIGSTOP);  // alive, and surely still in the middle of its print
  std::vector<std::string> liveFiles = entriesOf(tmp_, live.pid());

  std::ofstream(doc_ + "/plain.md") << "# Plain\n";
  Tavrin next({"convert", doc_ + "/plain.md", "--to", "pdf"}, env(), io_.path());
  int status = next.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << next.err();

  for (const auto& name : killedFiles)
    EXPECT_FALSE(std::filesystem::exists(tmp_.path() + "/" + name)) << name;
  EXPECT_EQ(entriesOf(tmp_, live.pid()), liveFiles);
  EXPECT_EQ(liveFiles.size(), 2u) << ::testing::PrintToString(liveFiles);

  ::kill(live.pid(), SIGTERM);
  ::kill(live.pid(), SIGCONT);
  status = live.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << live.err();
}

// The words of the other documents, absent from each PDF.
void expectOnlyItsOwnWord(const std::vector<std::string>& texts) {
  for (size_t i = 0; i < texts.size(); ++i) {
    for (size_t j = 0; j < texts.size(); ++j) {
      bool found = texts[i].find("DOCUMENTWORD" + std::to_string(j)) != std::string::npos;
      EXPECT_EQ(found, i == j) << "PDF " << i << ", word " << j << ":\n" << texts[i];
    }
  }
}

// Several PDFs of one run print in the run's browsers, each in a context of its own.
TEST_F(PrintProcess, BatchOfPdfsPrintsEachDocumentAlone) {
  std::string folder = work_.path() + "/batch";
  std::filesystem::create_directories(folder);
  for (int i = 0; i < 4; ++i)
    std::ofstream(folder + "/doc" + std::to_string(i) + ".md")
        << "# Batch\n\nDOCUMENTWORD" << i << "\n";
  std::string out = io_.path() + "/pdf";
  Tavrin tavrin({"convert", folder, "--to", "pdf", "-j", "2", "--out", out}, env(), io_.path());
  int status = tavrin.wait();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << tavrin.err();
  std::vector<std::string> texts;
  for (int i = 0; i < 4; ++i) texts.push_back(pdfText(out + "/doc" + std::to_string(i) + ".pdf"));
  expectOnlyItsOwnWord(texts);
}

// The server's browser stays between calls and ends with the server (TearDown: no process, no
// profile left).
TEST_F(PrintProcess, McpServerKeepsItsBrowserBetweenCallsAndEndsItAtExit) {
  Tavrin tavrin({"mcp"}, env(), io_.path());
  tavrin.write(mcpCall(1, "convert_to_pdf", "# One\n\nDOCUMENTWORD0\n"));
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (tavrin.out().find('\n') == std::string::npos && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_NE(tavrin.out().find('\n'), std::string::npos) << tavrin.err();
  EXPECT_TRUE(browserRunning(tmp_, tavrin.pid())) << "no warm browser after the first call";
  tavrin.write(mcpCall(2, "convert_to_pdf", "# Two\n\nDOCUMENTWORD1\n"));
  tavrin.closeInput();
  int status = tavrin.wait();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << tavrin.err();
  std::istringstream lines(tavrin.out());
  std::vector<std::string> texts;
  for (std::string line; std::getline(lines, line);) {
    auto reply = parseJson(line);
    ASSERT_TRUE(reply) << line;
    const Json& result = (*reply)["result"];
    ASSERT_FALSE(result.value("isError", true)) << line;
    auto pdf = cdp::decodeBase64(result["content"][0]["text"].get<std::string>());
    ASSERT_TRUE(pdf);
    texts.push_back(pdfText(save("call" + std::to_string(texts.size()) + ".pdf", *pdf)));
  }
  ASSERT_EQ(texts.size(), 2u);
  expectOnlyItsOwnWord(texts);
}

INSTANTIATE_TEST_SUITE_P(Signals, PrintInterrupted,
                         ::testing::Values(SignalCase{"ConvertInterrupted", SIGINT, false},
                                           SignalCase{"ConvertTerminated", SIGTERM, false},
                                           SignalCase{"McpInterrupted", SIGINT, true},
                                           SignalCase{"McpTerminated", SIGTERM, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrin::convert
