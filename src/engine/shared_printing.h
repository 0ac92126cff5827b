// The browsers that PDF exports share while a SharedPrinting lives (engine/export.h).
#pragma once

#include <memory>

#include "pdf/print_browsers.h"

namespace tavrin::engine {

// The shared browsers, or null when every PDF starts a browser of its own.
std::shared_ptr<convert::PrintBrowsers> sharedPrintBrowsers();

}  // namespace tavrin::engine
