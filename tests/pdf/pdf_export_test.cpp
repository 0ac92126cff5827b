#include "pdf/pdf_export.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "pdf/pdf_print.h"
#include "pdf_test_env.h"
#include "testing/loopback_server.h"

namespace tavrin::convert {
namespace {

using testing::commandOutput;
using testing::ScopedEnv;
using testing::TempFolder;
using testing::writeExecutable;

// ---- FindChromium: the environment decides, so each case builds its own.

struct FindCase {
  const char* name;
  std::vector<std::string> executables;  // relative to the case folder
  std::vector<std::string> plainFiles;   // present but not executable
  std::vector<std::string> folders;
  bool programFiles = true;  // ProgramFiles and ProgramFiles(x86) set
  std::string expected;      // relative to the case folder; empty: nothing found
};
// Test listings show the case name rather than the bytes of the record.
void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* kEdge = "pf/Microsoft/Edge/Application/msedge.exe";
constexpr const char* kEdge86 = "pf86/Microsoft/Edge/Application/msedge.exe";
constexpr const char* kChrome = "pf/Google/Chrome/Application/chrome.exe";

const FindCase kFindCases[] = {
    {"NothingInstalled", {}, {}, {}, true, ""},
    {"EdgeInBothProgramFoldersPrefersThe64BitOne",
     {kEdge86, kEdge, "bin1/chromium"},
     {},
     {},
     true,
     kEdge},
    {"EdgeX86BeatsChrome", {kEdge86, kChrome}, {}, {}, true, kEdge86},
    {"ChromeBeatsTheSearchPath", {kChrome, "bin1/google-chrome"}, {}, {}, true, kChrome},
    {"CandidateThatIsAFolderIsSkipped", {"bin1/chromium"}, {}, {kEdge}, true, "bin1/chromium"},
    {"NamesAreTriedInOrder",
     {"bin1/chromium", "bin2/google-chrome-stable", "bin1/msedge"},
     {},
     {},
     true,
     "bin2/google-chrome-stable"},
    {"EarlierFolderOnThePathWins", {"bin1/msedge", "bin2/msedge"}, {}, {}, true, "bin1/msedge"},
    {"FileWithoutExecutePermissionIsSkipped",
     {"bin2/chromium"},
     {"bin1/chromium"},
     {},
     true,
     "bin2/chromium"},
    // Unset variables must not turn the candidates into paths relative to the current folder.
    {"UnsetProgramFilesNeverLooksInTheCurrentFolder",
     {"Microsoft/Edge/Application/msedge.exe", "Google/Chrome/Application/chrome.exe"},
     {},
     {},
     false,
     ""},
};

class FindChromiumTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindChromiumTest, FindsTheExpectedBrowser) {
  const FindCase& c = GetParam();
  TempFolder root;
  auto at = [&](const std::string& rel) { return root.path() + "/" + rel; };
  for (const auto& rel : c.executables) writeExecutable(at(rel), "#!/bin/sh\nexit 0\n");
  for (const auto& rel : c.plainFiles) {
    writeExecutable(at(rel), "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(
        at(rel), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  for (const auto& rel : c.folders) std::filesystem::create_directories(at(rel));
  std::string pf = at("pf"), pf86 = at("pf86");
  ScopedEnv path("PATH", (at("bin1") + ":" + at("bin2")).c_str());
  ScopedEnv programFiles("ProgramFiles", c.programFiles ? pf.c_str() : nullptr);
  ScopedEnv programFilesX86("ProgramFiles(x86)", c.programFiles ? pf86.c_str() : nullptr);
  auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(root.path());

  std::string found = FindChromium();

  std::filesystem::current_path(cwd);
  EXPECT_EQ(found, c.expected.empty() ? "" : at(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, FindChromiumTest, ::testing::ValuesIn(kFindCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FindChromium, LooksAgainOnEveryCall) {
  TempFolder root;
  std::string browser = root.path() + "/bin/chromium";
  writeExecutable(browser, "#!/bin/sh\nexit 0\n");
  ScopedEnv path("PATH", (root.path() + "/bin").c_str());
  ScopedEnv programFiles("ProgramFiles", nullptr);
  ScopedEnv programFilesX86("ProgramFiles(x86)", nullptr);
  EXPECT_EQ(FindChromium(), browser);
  std::filesystem::remove(browser);
  EXPECT_EQ(FindChromium(), "");
}

// ---- The browser for many prints: the headless shell beside the found browser, if any.

TEST(ManyPrintsBrowser, TakesTheHeadlessShellInstalledBesideTheBrowserOnly) {
  TempFolder root;
  auto at = [&](const std::string& rel) { return root.path() + "/" + rel; };
  const std::string script = "#!/bin/sh\nexit 0\n";
  writeExecutable(at("debian/chromium"), script);
  writeExecutable(at("debian/chromium-headless-shell"), script);
  writeExecutable(at("testing/chrome"), script);
  writeExecutable(at("testing/chrome-headless-shell"), script);
  writeExecutable(at("plain/chromium"), script);
  writeExecutable(at("elsewhere/chromium-headless-shell"), script);
  writeExecutable(at("unusable/chromium"), script);
  writeExecutable(at("unusable/chromium-headless-shell"), script);
  std::filesystem::permissions(at("unusable/chromium-headless-shell"),
                               std::filesystem::perms::owner_read);
  std::filesystem::create_directories(at("folder/chromium-headless-shell"));
  writeExecutable(at("folder/chromium"), script);

  EXPECT_EQ(ManyPrintsBrowser(at("debian/chromium")), at("debian/chromium-headless-shell"));
  EXPECT_EQ(ManyPrintsBrowser(at("testing/chrome")), at("testing/chrome-headless-shell"));
  // A shell elsewhere on the system is not the user's choice of browser.
  EXPECT_EQ(ManyPrintsBrowser(at("plain/chromium")), at("plain/chromium"));
  EXPECT_EQ(ManyPrintsBrowser(at("unusable/chromium")), at("unusable/chromium"));
  EXPECT_EQ(ManyPrintsBrowser(at("folder/chromium")), at("folder/chromium"));
  EXPECT_EQ(ManyPrintsBrowser("chromium"), "chromium");
}

// ---- The PDF check.

TEST(CheckPDF, AcceptsOnlyBytesThatStartLikeAPdf) {
  struct Case {
    std::string bytes;
    bool ok;
  } cases[] = {
      {"", false},
      {"%PDF", false},
      {"%PD", false},
      {"<html></html>", false},
      {" %PDF-1.4", false},
      {"%PDF-", true},
      {"%PDF-1.4\n%%EOF", true},
  };
  for (const auto& c : cases) {
    auto checked = checkPDF(c.bytes);
    EXPECT_EQ(checked.has_value(), c.ok) << '"' << c.bytes << '"';
    if (!checked) {
      EXPECT_EQ(checked.error().message(), "output is not a pdf");
    }
  }
}

// ---- The time a print may take grows with the document.

TEST(PrintTimeLimit, ThirtySecondsAndThirtyMoreForEachStartedMillionBytes) {
  struct Case {
    size_t bytes;
    long seconds;
  } cases[] = {{0, 30}, {1, 60}, {999999, 60}, {1000000, 60}, {1000001, 90}, {2500000, 120}};
  for (const auto& c : cases) EXPECT_EQ(printTimeLimit(c.bytes).count(), c.seconds) << c.bytes;
}

// ---- Printing with the real browser.

// A page styled like the print page: headings, a list, a table and code.
constexpr const char* kSamplePage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Sample</title>
<style>
body { font-family: sans-serif; margin: 0; }
h1 { color: #1f4e79; } table { border-collapse: collapse; }
td, th { border: 1px solid #999; padding: 4px 8px; }
pre { background: #f4f4f4; padding: 8px; }
</style></head><body>
<h1>Quarterly Report</h1>
<h2>Highlights</h2>
<ul><li>Revenue grew</li><li>Costs fell</li></ul>
<ol><li>First step</li><li>Second step</li></ol>
<table><tr><th>Region</th><th>Sales</th></tr><tr><td>North</td><td>120</td></tr>
<tr><td>South</td><td>95</td></tr></table>
<pre><code>int main() { return 0; }</code></pre>
</body></html>)";

// Every call runs with its own temporary folder, so the test sees exactly what the call
// left behind there and which processes still carry that folder in their environment.
class PrintPdf : public testing::PrintFixture {
 protected:
  void TearDown() override {
    PrintFixture::TearDown();
    EXPECT_EQ(testing::processesLeft(tmp_.path()), std::vector<std::string>{});
  }
};

TEST_F(PrintPdf, PrintsTheDocumentOnA4) {
  auto pdf = HTMLToPDFBytes(kSamplePage, browser_);
  ASSERT_TRUE(pdf) << pdf.error().message();
  std::string info = inspect("pdfinfo", *pdf);
  EXPECT_NE(info.find("pts (A4)"), std::string::npos) << info;
  std::string text = inspect("pdftotext", *pdf);
  for (const char* expected : {"Quarterly Report", "Revenue grew", "North", "int main()"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " missing from:\n" << text;
  }
}

// Loopback servers stand in for hosts on the internet: the print may only reach public
// addresses, so the tests say that 127.0.0.1 is one.
PrintSource loopbackCountsAsPublic() {
  PrintSource source;
  source.resolve = [](const std::string& host) -> std::vector<boost::asio::ip::address> {
    if (host == "127.0.0.1") return {boost::asio::ip::make_address("93.184.216.34")};
    return {};
  };
  return source;
}

// A page whose stylesheet font comes from server, which holds back the page's load event for as
// long as the server does not answer.
std::string pageWaitingForAFontFrom(const testutil::LoopbackServer& server) {
  return R"(<!doctype html><html><head><style>
@font-face { font-family: Never; src: url(")" +
         server.url("/never.woff2") + R"("); }
body { font-family: Never, sans-serif; }
</style></head><body><p>Waiting for a font</p></body></html>)";
}

// Scripts of the page never run: a face that a script would add once the page has loaded is
// never fetched, and the print does not wait for it.
TEST_F(PrintPdf, ScriptsOfThePageDoNotRun) {
  testutil::RecordingServer server;
  std::string font = server.base() + "/never.woff2";
  std::string page = R"JS(<!doctype html><html><body><p>Waiting for a font</p><script>
window.addEventListener("load", () => {
  const face = new FontFace("Never", "url()JS" +
                     font + R"JS()");
  document.fonts.add(face);
  face.load().catch(() => {});
});
document.write("SCRIPT-RAN");
</script></body></html>)JS";
  auto pdf = HTMLToPDFBytes(page, browser_, loopbackCountsAsPublic());
  ASSERT_TRUE(pdf) << pdf.error().message();
  std::string text = inspect("pdftotext", *pdf);
  EXPECT_NE(text.find("Waiting for a font"), std::string::npos) << text;
  EXPECT_EQ(text.find("SCRIPT-RAN"), std::string::npos) << text;
  EXPECT_EQ(server.hits(), std::vector<std::string>{});
}

// A stylesheet font is fetched before the load event and holds it back, so the page never
// finishes loading: the overall limit ends the run, and everything is still cleaned up.
TEST_F(PrintPdf, PageThatNeverFinishesLoadingFailsAtTheOverallLimit) {
  testutil::SilentServer server;
  std::string page = pageWaitingForAFontFrom(server);
  auto start = std::chrono::steady_clock::now();
  auto pdf = HTMLToPDFBytes(page, browser_, loopbackCountsAsPublic());
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(pdf);
  EXPECT_EQ(pdf.error().message(), "print pdf: context deadline exceeded");
  EXPECT_GE(took, std::chrono::seconds(30));
}

// A print that is cancelled (the watch stopping, the window closing) ends its browser at once
// instead of running on to its time limit, and still leaves nothing behind.
TEST_F(PrintPdf, CancellingARunningPrintEndsItsBrowser) {
  testutil::SilentServer server;
  std::string page = pageWaitingForAFontFrom(server);
  CancelToken cancel;
  PrintSource source = loopbackCountsAsPublic();
  source.cancel = &cancel;
  std::jthread canceller([&] {
    server.awaitRequest("/never.woff2");  // the browser is up and the page is loading
    cancel.cancel();
  });
  auto pdf = HTMLToPDFBytes(page, browser_, source);
  ASSERT_FALSE(pdf);
  EXPECT_FALSE(is(pdf.error(), cdp::DeadlineExceededKind)) << pdf.error().message();

  auto again = HTMLToPDFBytes(kSamplePage, browser_, source);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "print pdf: cancelled");
}

TEST_F(PrintPdf, BrowserThatCannotStartFailsAndLeavesNothing) {
  std::string quitter = out_.path() + "/quitter";
  writeExecutable(quitter, "#!/bin/sh\necho 'Missing X server or $DISPLAY' >&2\nexit 1\n");
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {out_.path() + "/absent",
       "print pdf: start " + out_.path() + "/absent: no such file or directory"},
      {quitter,
       "print pdf: browser exited before announcing its devtools address: Missing X server or "
       "$DISPLAY"},
  };
  for (const auto& c : cases) {
    auto pdf = HTMLToPDFBytes(kSamplePage, c.path);
    ASSERT_FALSE(pdf);
    EXPECT_EQ(pdf.error().message(), c.message);
  }
}

// The print takes the page that the browser opened at start; a browser that has none (here it
// was closed, and another page opened instead) gets a new one, and the print still succeeds.
TEST_F(PrintPdf, BrowserWithoutItsStartPageGetsANewOne) {
  cdp::LaunchOptions options;
  options.executable = browser_;
  if (::geteuid() == 0) options.flags["no-sandbox"] = "";
  auto deadline = cdp::Clock::now() + std::chrono::seconds(60);
  auto browser = cdp::Browser::launch(options, deadline);
  ASSERT_TRUE(browser) << browser.error().message();
  auto other =
      (*browser)->call("Target.createTarget", {{"url", "data:text/html,other"}}, "", deadline);
  ASSERT_TRUE(other) << other.error().message();
  // Closing a target is answered before the target is gone; wait until the list no longer has it.
  auto startPageOpen = [&] {
    auto targets = (*browser)->call("Target.getTargets", Json::object(), "", deadline);
    EXPECT_TRUE(targets) << targets.error().message();
    for (const Json& info : (*targets)["targetInfos"]) {
      if (info["type"] == "page" && info["url"] == "about:blank")
        return std::string(info["targetId"]);
    }
    return std::string();
  };
  for (std::string id; !(id = startPageOpen()).empty();) {
    (void)(*browser)->call("Target.closeTarget", {{"targetId", id}}, "", deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::string page = out_.path() + "/page.html";
  std::ofstream(page) << kSamplePage;
  RequestGuard guard(page, "");
  auto pdf = printPage(**browser, "file://" + page, guard, deadline);
  (*browser)->close();
  ASSERT_TRUE(pdf) << pdf.error().message();
  EXPECT_NE(inspect("pdftotext", *pdf).find("Quarterly Report"), std::string::npos);
}

TEST_F(PrintPdf, ConcurrentCallsAreIndependent) {
  auto pageWith = [](const std::string& text) {
    return "<!doctype html><html><body><h1>" + text + "</h1></body></html>";
  };
  Result<std::string> first = fail("not run"), second = fail("not run");
  std::thread a([&] { first = HTMLToPDFBytes(pageWith("Alpha document"), browser_); });
  std::thread b([&] { second = HTMLToPDFBytes(pageWith("Beta document"), browser_); });
  a.join();
  b.join();
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_NE(inspect("pdftotext", *first).find("Alpha document"), std::string::npos);
  EXPECT_NE(inspect("pdftotext", *second).find("Beta document"), std::string::npos);
}

}  // namespace
}  // namespace tavrin::convert
