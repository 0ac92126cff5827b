// Browsers kept running for many prints. Starting and ending a browser costs far more than
// printing a short document in one that runs, so a run that prints many documents, and the
// long-running faces that print one now and then, hand their prints to this pool. Each document
// still gets a page of its own in a browser context of its own, with the same lock-down, print
// settings and time limit as a print in a browser of its own.
//
// A browser prints one document at a time; up to `atOnce` browsers run, so that many prints run
// at once. A browser that dies, crashes or is stuck fails the document it held and is ended;
// the next document starts a new one. A browser idle for `idle` is ended, and all of them are
// when the pool is.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cdp/browser.h"
#include "pdf/pdf_export.h"
#include "pdf/pdf_print.h"
#include "support/error.h"

namespace tavrin::convert {

inline constexpr std::chrono::milliseconds kWarmIdle{60000};

class PrintBrowsers {
 public:
  explicit PrintBrowsers(size_t atOnce = 1, std::chrono::milliseconds idle = kWarmIdle);
  PrintBrowsers(const PrintBrowsers&) = delete;
  PrintBrowsers& operator=(const PrintBrowsers&) = delete;
  // Waits for running prints and ends every browser.
  ~PrintBrowsers();

  // HTMLToPDFBytes in a shared browser: the same result, errors worded the same way.
  Result<std::string> print(std::string_view html, std::string_view chromePath,
                            const PrintSource& source = {});

  // The process ids of the browsers running now (tests).
  std::vector<int> browserPids();
  // Runs on each page before it loads (tests crash the page or the browser from here).
  void setPageHook(PageHook hook);

 private:
  struct Slot {
    std::unique_ptr<cdp::Browser> browser;
    std::string executable;
    // The next document's page, opened while the one before prints.
    std::shared_ptr<PendingPage> spare;
    bool busy = false;
    cdp::Clock::time_point lastUsed;
  };
  Slot& acquire();
  void release(Slot& slot);
  void replace(Slot& slot, std::unique_ptr<cdp::Browser> browser);
  // Starts a browser on the keeper thread (see the .cpp).
  Result<std::unique_ptr<cdp::Browser>> launch(std::string_view chromePath, cdp::Deadline deadline);
  void keep(std::stop_token stop);
  bool endOneIdle(std::unique_lock<std::mutex>& lock, cdp::Clock::time_point& next);

  struct Launch {
    cdp::LaunchOptions options;
    cdp::Deadline deadline;
    std::optional<Result<std::unique_ptr<cdp::Browser>>> result;
  };

  std::mutex mu_;
  std::condition_variable_any changed_;
  std::vector<Slot> slots_;
  std::chrono::milliseconds idle_;
  PageHook hook_;
  std::deque<Launch*> launches_;  // waiting for the keeper thread
  std::jthread keeper_;           // last: stopped and joined before the slots go
};

}  // namespace tavrin::convert
