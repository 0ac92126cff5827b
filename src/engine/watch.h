// The folder watch: converts every Markdown file of one folder, then converts each again when
// it is created or written, until cancelled.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/export.h"
#include "support/cancel.h"
#include "support/error.h"

namespace tavrin::engine {

// One line per conversion attempt: the output path; the output path and
// " (print HTML, no Chromium)"; or the source path, ": " and the message.
using WatchReport = std::function<void(const std::string& line)>;

// How the watch converts one file: ConvertPath unless the caller stands in its own. The token is
// the watch's, so a cancelled watch also ends a conversion that is still running.
using WatchConvert = std::function<Result<Converted>(
    const std::string& source, const ExportRequest& request, const CancelToken& cancel)>;

// Arms the watch on the folder (armed, when given, is called then), lists the folder's .md files
// and converts them in name order, then converts each .md file that the system reports created
// or written, at once, on the calling thread. A file saved while the first files are converted
// is reported like any other, so none is missed. Returns no error
// when cancelled (observed between conversions; while idle at once) or when the notifier's
// stream ends; returns the error when the folder cannot be listed or watched or the notifier
// fails (queue overflow, folder removed). An unknown format is not checked up front: each
// conversion reports it like any other failure. report and convert may be empty.
Status WatchDir(const CancelToken& cancel, const std::string& folder, const ResolvedExport& request,
                const WatchReport& report, const WatchConvert& convert = {},
                const std::function<void()>& armed = {});

// The report line for one conversion of source.
std::string watchReportLine(const std::string& source, const Result<Converted>& result);

}  // namespace tavrin::engine
