// The folder watch: converts every Markdown file of one folder, then converts each again when
// it is created or written, until cancelled.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "support/cancel.h"
#include "support/error.h"

namespace tavrin::engine {

// One line per conversion attempt: the output path; the output path and
// " (print HTML, no Chromium)"; or the source path, ": " and the message.
using WatchReport = std::function<void(const std::string& line)>;

// Returns when cancelled or when the notifier closes (no error), or on a notifier error.
Status WatchDir(const CancelToken& cancel, const std::string& folder, std::string_view format,
                std::string_view style, const WatchReport& report, const std::string& outDir);

}  // namespace tavrin::engine
