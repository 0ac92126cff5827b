#include "engine/shared_printing.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "engine/export.h"

namespace tavrin::engine {
namespace {

struct Shared {
  std::mutex mu;
  size_t holders = 0;
  std::shared_ptr<convert::PrintBrowsers> browsers;
};

Shared& shared() {
  static Shared* instance = new Shared();  // never destroyed: exports may run during exit
  return *instance;
}

// A print keeps about two cores busy (the browser, the page's renderer and the PDF compositor
// work in turn and in parallel), so browsers beyond half the cores only take turns: on two
// cores two browsers printed a batch more slowly than one.
unsigned browsersForThisMachine() { return std::max(std::thread::hardware_concurrency() / 2, 1u); }

}  // namespace

std::shared_ptr<convert::PrintBrowsers> sharedPrintBrowsers() {
  std::lock_guard lock(shared().mu);
  return shared().browsers;
}

SharedPrinting::SharedPrinting(unsigned atOnce, std::chrono::milliseconds idle) {
  std::lock_guard lock(shared().mu);
  // The first holder's settings stay for as long as any holder lives.
  if (shared().holders++ == 0) {
    unsigned browsers = std::clamp(atOnce, 1u, browsersForThisMachine());
    shared().browsers = std::make_shared<convert::PrintBrowsers>(browsers, idle);
  }
}

SharedPrinting::~SharedPrinting() {
  std::shared_ptr<convert::PrintBrowsers> last;
  {
    std::lock_guard lock(shared().mu);
    if (--shared().holders == 0) last = std::move(shared().browsers);
  }
  // Ends the browsers once the prints that still hold them are done.
}

}  // namespace tavrin::engine
