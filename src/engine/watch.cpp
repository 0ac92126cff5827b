#include "engine/watch.h"

#include <poll.h>

#include <cerrno>
#include <memory>
#include <optional>

#include "engine/notifier.h"
#include "support/strings.h"

namespace tavrin::engine {
namespace {

struct WatchJob {
  const CancelToken& cancel;
  const ResolvedExport& request;
  const WatchReport& report;
  const WatchConvert& converter;

  void convert(const std::string& source) const {
    Result<Converted> result = request ? converter(source, *request, cancel)
                                       : Result<Converted>(fail(request.error().error()));
    report(watchReportLine(source, result));
  }
};

bool qualifies(const Change& change) {
  return (change.has(kCreated) || change.has(kWritten)) && asciiLower(change.path).ends_with(".md");
}

// Waits for the cancellation or the notifier; true when the notifier has something.
Result<bool> waitForChanges(const CancelToken& cancel, const Notifier& notifier) {
  pollfd fds[2] = {{cancel.fd(), POLLIN, 0}, {notifier.fd(), POLLIN, 0}};
  while (!cancel.cancelled()) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return fail(Error("watch: poll: " + systemReason(errno)));
    }
    if (cancel.cancelled()) break;
    if (fds[1].revents != 0) return true;
  }
  return false;
}

}  // namespace

std::string watchReportLine(const std::string& source, const Result<Converted>& result) {
  if (!result) return source + ": " + result.error().message();
  if (result->printPageFallback) return result->outputPath + " (print HTML, no Chromium)";
  return result->outputPath;
}

Status WatchDir(const CancelToken& cancel, const std::string& folder, const ResolvedExport& request,
                const WatchReport& report, const WatchConvert& convert,
                const std::function<void()>& armed) {
  const WatchReport discard = [](const std::string&) {};
  const WatchConvert convertPath = [](const std::string& source, const ExportRequest& r,
                                      const CancelToken& c) { return ConvertPath(source, r, &c); };
  const WatchJob job{cancel, request, report ? report : discard, convert ? convert : convertPath};

  // A PDF watch prints every change in a browser kept warm between them.
  std::optional<SharedPrinting> printing;
  if (request && request->format == Format::Pdf) printing.emplace();

  // A folder that cannot be listed fails as the listing says, before anything is watched.
  TRY(MarkdownFiles(folder));
  TRY_ASSIGN(notifier, newNotifier());
  TRY(notifier->add(folder));
  if (armed) armed();

  // Listed again once armed, so a file that arrives in between is converted too.
  TRY_ASSIGN(files, MarkdownFiles(folder));
  // Cancellation is honoured between files, so stopping a watch never waits for a whole folder.
  for (const std::string& file : files) {
    if (cancel.cancelled()) return {};
    job.convert(file);
  }

  for (;;) {
    TRY_ASSIGN(ready, waitForChanges(cancel, *notifier));
    if (!ready) return {};
    Received got = notifier->receive();
    // A failed notifier has lost changes already; the watch ends without working through the rest.
    if (got.err) return fail(std::move(*got.err));
    for (const Change& change : got.changes) {
      if (cancel.cancelled()) return {};
      if (qualifies(change)) job.convert(change.path);
    }
    if (got.closed) return {};
  }
}

}  // namespace tavrin::engine
