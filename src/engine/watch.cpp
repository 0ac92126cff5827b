#include "engine/watch.h"

#include <cerrno>
#include <memory>
#include <poll.h>

#include "engine/notifier.h"
#include "support/strings.h"

namespace tavrin::engine {
namespace {

struct WatchJob {
  std::string_view format;
  std::string_view style;
  const std::string& outDir;
  const WatchReport& report;

  void convert(const std::string& source) const {
    report(watchReportLine(source, ConvertPath(source, format, style, outDir)));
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

std::string watchReportLine(const std::string& source, const ConvertResult& result) {
  if (!result.err) return result.outputPath;
  if (is(*result.err, ErrNoChromiumKind)) return result.outputPath + " (print HTML, no Chromium)";
  return source + ": " + result.err->message();
}

Status WatchDir(const CancelToken& cancel, const std::string& folder, std::string_view format,
                std::string_view style, const WatchReport& report, const std::string& outDir) {
  const WatchReport discard = [](const std::string&) {};
  const WatchJob job{format, style, outDir, report ? report : discard};

  auto files = MarkdownFiles(folder);
  if (!files) return fail(std::move(files.error()));
  // Cancellation is honoured between files, so stopping a watch never waits for a whole folder.
  for (const std::string& file : *files) {
    if (cancel.cancelled()) return {};
    job.convert(file);
  }

  auto notifier = newNotifier();
  if (!notifier) return fail(std::move(notifier.error()));
  if (auto added = (*notifier)->add(folder); !added) return fail(std::move(added.error()));

  for (;;) {
    auto ready = waitForChanges(cancel, **notifier);
    if (!ready) return fail(std::move(ready.error()));
    if (!*ready) return {};
    Received got = (*notifier)->receive();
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
