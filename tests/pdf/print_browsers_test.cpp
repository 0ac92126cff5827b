// Many documents printed in browsers that stay running: every PDF holds only its own document,
// and a page or browser that fails takes down only the document it held.
#include "pdf/print_browsers.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "pdf_test_env.h"

namespace tavrin::convert {
namespace {

using namespace std::chrono_literals;

std::string page(const std::string& word) {
  return "<!DOCTYPE html><html><head><title>t</title></head><body><h1>" + word +
         "</h1><p>Only this document.</p></body></html>";
}

std::string word(int i) { return "DOCUMENTWORD" + std::to_string(i); }

bool processGone(int pid) {
  auto until = std::chrono::steady_clock::now() + 5s;
  while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(20ms);
  return ::kill(pid, 0) != 0;
}

class SharedPrint : public testing::PrintFixture {
 protected:
  // The words of the other documents, absent from each PDF.
  void expectOnlyItsOwn(const std::vector<Result<std::string>>& pdfs) {
    for (size_t i = 0; i < pdfs.size(); ++i) {
      if (!pdfs[i]) continue;
      std::string text = inspect("pdftotext", *pdfs[i]);
      for (size_t j = 0; j < pdfs.size(); ++j) {
        EXPECT_EQ(text.find(word(static_cast<int>(j))) != std::string::npos, i == j)
            << "document " << i << " and word " << j << ":\n"
            << text;
      }
    }
  }
};

TEST_F(SharedPrint, ConcurrentDocumentsShareTwoBrowsersAndKeepApart) {
  std::vector<Result<std::string>> pdfs(6);
  std::vector<int> seen;
  {
    PrintBrowsers browsers(2);
    std::atomic<size_t> next{0};
    std::vector<std::jthread> workers;
    for (int t = 0; t < 2; ++t) {
      workers.emplace_back([&] {
        for (size_t i; (i = next++) < pdfs.size();)
          pdfs[i] = browsers.print(page(word(static_cast<int>(i))), browser_);
      });
    }
    workers.clear();
    seen = browsers.browserPids();
    EXPECT_LE(seen.size(), 2u);
    EXPECT_GE(seen.size(), 1u);
  }
  for (const auto& pdf : pdfs) ASSERT_TRUE(pdf) << pdf.error().message();
  expectOnlyItsOwn(pdfs);
  for (int pid : seen) EXPECT_TRUE(processGone(pid)) << "browser " << pid << " outlived its pool";
}

// A page whose renderer dies fails alone and at once; the browser prints the rest.
TEST_F(SharedPrint, CrashedPageFailsOnlyItsDocument) {
  PrintBrowsers browsers(1);
  int printed = 0;
  browsers.setPageHook([&](cdp::Browser& browser, const std::string& session) {
    if (printed++ == 1) (void)browser.post("Page.crash", Json::object(), session);
  });
  std::vector<Result<std::string>> pdfs;
  std::vector<int> pids;
  for (int i = 0; i < 3; ++i) {
    pdfs.push_back(browsers.print(page(word(i)), browser_));
    pids.push_back(browsers.browserPids().at(0));
  }
  ASSERT_TRUE(pdfs[0]) << pdfs[0].error().message();
  ASSERT_FALSE(pdfs[1]);
  EXPECT_EQ(pdfs[1].error().message(), "print pdf: page crashed");
  ASSERT_TRUE(pdfs[2]) << pdfs[2].error().message();
  EXPECT_EQ(pids[0], pids[2]) << "a crashed page ended its browser";
  expectOnlyItsOwn(pdfs);
}

// The browser killed in the middle of a document: that document fails as a print whose browser
// died does, and the next one starts a new browser.
TEST_F(SharedPrint, KilledBrowserFailsItsDocumentAndTheNextStartsAnother) {
  PrintBrowsers browsers(1);
  int printed = 0;
  browsers.setPageHook([&](cdp::Browser& browser, const std::string&) {
    if (printed++ == 1) ::kill(browser.pid(), SIGKILL);
  });
  auto first = browsers.print(page(word(0)), browser_);
  int firstPid = browsers.browserPids().at(0);
  auto killed = browsers.print(page(word(1)), browser_);
  auto after = browsers.print(page(word(2)), browser_);
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_FALSE(killed);
  EXPECT_TRUE(killed.error().message().starts_with("print pdf: devtools connection"))
      << killed.error().message();
  ASSERT_TRUE(after) << after.error().message();
  EXPECT_NE(browsers.browserPids().at(0), firstPid);
  EXPECT_TRUE(processGone(firstPid));
}

// A batch's worker that is done ends its thread while the browser it started still serves the
// other workers: the browser must not go with the thread.
TEST_F(SharedPrint, BrowserOutlivesTheThreadThatStartedIt) {
  PrintBrowsers browsers(1);
  Result<std::string> first = fail("not printed");
  std::thread([&] { first = browsers.print(page(word(0)), browser_); }).join();
  ASSERT_TRUE(first) << first.error().message();
  int pid = browsers.browserPids().at(0);
  auto second = browsers.print(page(word(1)), browser_);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(browsers.browserPids().at(0), pid) << "the browser died with its starting thread";
}

// Each document's context goes with it: a long run holds only the page that prints and the one
// opened for the next document, however many went before.
TEST_F(SharedPrint, PrintedDocumentsLeaveNoContextBehind) {
  PrintBrowsers browsers(1);
  size_t most = 0;
  browsers.setPageHook([&](cdp::Browser& browser, const std::string&) {
    auto contexts =
        browser.call("Target.getBrowserContexts", Json::object(), "", cdp::Clock::now() + 10s);
    if (contexts) most = std::max(most, (*contexts)["browserContextIds"].size());
  });
  for (int i = 0; i < 5; ++i) {
    auto pdf = browsers.print(page(word(i)), browser_);
    ASSERT_TRUE(pdf) << pdf.error().message();
  }
  EXPECT_GE(most, 1u);
  EXPECT_LE(most, 3u) << "contexts of printed documents stay open";
}

// An idle browser ends by itself and takes its profile with it (TearDown: nothing left in the
// temporary folder); the next document starts a new one.
TEST_F(SharedPrint, IdleBrowserEndsAfterItsIdleTime) {
  PrintBrowsers browsers(1, 300ms);
  auto pdf = browsers.print(page(word(0)), browser_);
  ASSERT_TRUE(pdf) << pdf.error().message();
  auto pids = browsers.browserPids();
  ASSERT_EQ(pids.size(), 1u);
  auto until = std::chrono::steady_clock::now() + 10s;
  while (!browsers.browserPids().empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(browsers.browserPids().empty());
  EXPECT_TRUE(processGone(pids[0]));
  EXPECT_TRUE(tmp_.entries().empty()) << ::testing::PrintToString(tmp_.entries());
  auto again = browsers.print(page(word(1)), browser_);
  ASSERT_TRUE(again) << again.error().message();
}

TEST_F(SharedPrint, CancelledPrintEndsItsBrowserOnly) {
  PrintBrowsers browsers(1);
  CancelToken cancel;
  browsers.setPageHook([&](cdp::Browser&, const std::string&) { cancel.cancel(); });
  PrintSource source;
  source.cancel = &cancel;
  auto cancelled = browsers.print(page(word(0)), browser_, source);
  EXPECT_FALSE(cancelled);
  browsers.setPageHook(nullptr);
  auto next = browsers.print(page(word(1)), browser_);
  ASSERT_TRUE(next) << next.error().message();
}

}  // namespace
}  // namespace tavrin::convert
