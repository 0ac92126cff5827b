#include "cli/cli.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string_view>

#include "cli/cli_args.h"
#include "cli/cli_batch.h"
#include "cli/cli_outputs.h"
#include "cli/cli_progress.h"
#include "cli/cli_streams.h"
#include "engine/export.h"
#include "engine/store.h"
#include "engine/watch.h"
#include "log/logger.h"
#include "mcp/mcp.h"
#include "support/cancel.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/strings.h"
#include "support/version.h"

namespace tavrin::engine {
namespace {

void printLine(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

// Folders become their .md files; anything else stands for itself.
Result<std::vector<std::string>> expandInputs(const std::vector<std::string>& inputs) {
  std::vector<std::string> files;
  for (const std::string& input : inputs) {
    if (input == kStdStream) {
      files.push_back(input);
      continue;
    }
    TRY_ASSIGN(status, statPath(input));
    if (!status.isDir) {
      files.push_back(input);
      continue;
    }
    TRY_ASSIGN(found, MarkdownFiles(input));
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

// Paths from --files-from join the inputs after the ones on the command line.
Status addListedInputs(ConvertOptions& opts) {
  if (!opts.filesFrom) return {};
  TRY_ASSIGN(text, readPathList(*opts.filesFrom));
  for (std::string& path : listedPaths(text)) opts.inputs.push_back(std::move(path));
  return {};
}

// The written path on standard output; a failure, or the notice that the print page came in a
// PDF's place, on standard error.
void printResult(const Result<Converted>& result) {
  if (!result) {
    printLine(stderr, result.error().message());
    return;
  }
  if (!result->outputPath.empty()) printLine(stdout, result->outputPath);
  if (result->printPageFallback) printLine(stderr, printPageNotice());
}

// Each file beside its source or into --out, up to -j at once, printed in input order.
// An unknown format fails every file with the facade's message, as converting each would.
int convertFiles(const std::vector<std::string>& files, const ResolvedExport& request,
                 unsigned jobs) {
  std::vector<std::optional<Error>> clashes(files.size());
  if (request) clashes = findOutputClashes(files, *request);
  ProgressLine progress(stderr, files.size(), files.size() > 1 && stderrIsTerminal());
  BatchCalls calls;
  calls.convert = [&](size_t i) -> Result<Converted> {
    if (!request) return fail(request.error().error());
    if (clashes[i]) return fail(*clashes[i]);
    return ConvertPath(files[i], *request);
  };
  calls.report = [&](size_t, const Result<Converted>& result) {
    progress.clear();
    printResult(result);
  };
  calls.progress = [&](BatchCounts counts) { progress.show(counts); };
  // Many PDFs print in one run's browsers, not one browser each.
  std::optional<SharedPrinting> printing;
  if (request && request->format == Format::Pdf && files.size() > 1)
    printing.emplace(static_cast<unsigned>(std::min<size_t>(jobs, files.size())));
  return runBatch(files.size(), jobs, calls);
}

// The one input to exactly the file or stream that -o names.
int convertToNamedOutput(const std::vector<std::string>& files, const ConvertOptions& opts,
                         const ResolvedExport& request) {
  if (files.size() > 1) return oneOutputForSeveralInputs(opts);
  if (files.empty()) return 0;  // an empty folder or list: nothing to write
  if (!request) {
    printLine(stderr, request.error().error().message());
    return 1;
  }
  Result<Converted> result = convertToOutput(files.front(), *opts.output, *request);
  printResult(result);
  return countsAsFailure(result) ? 1 : 0;
}

// The watch is cancelled by Ctrl+C or a termination request; the handlers only touch the
// token's eventfd and flag, which is safe inside a signal handler.
const CancelToken* gWatchCancel = nullptr;

extern "C" void onWatchSignal(int) {
  if (gWatchCancel != nullptr) gWatchCancel->cancel();
}

class WatchSignals {
 public:
  explicit WatchSignals(const CancelToken& cancel) {
    gWatchCancel = &cancel;
    struct sigaction action {};
    action.sa_handler = onWatchSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &oldInt_);
    sigaction(SIGTERM, &action, &oldTerm_);
  }
  ~WatchSignals() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
    gWatchCancel = nullptr;
  }
  WatchSignals(const WatchSignals&) = delete;
  WatchSignals& operator=(const WatchSignals&) = delete;

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
};

// The first input as written; a file input watches its folder ("." for a bare name).
std::string watchedFolder(const std::string& input) {
  auto status = statPath(input);
  if (status && !status->isDir) return pathDir(input);
  return input;
}

int watchFolder(const ConvertOptions& opts, const ResolvedExport& request) {
  std::string folder = watchedFolder(opts.inputs.front());
  CancelToken cancel;
  WatchSignals signals(cancel);
  std::fprintf(stderr, "watching %s\n", folder.c_str());
  std::fflush(stderr);
  auto report = [](const std::string& line) { printLine(stdout, line); };
  auto watched = WatchDir(cancel, folder, request, report);
  if (!watched) {
    printLine(stderr, watched.error().message());
    return 1;
  }
  return 0;
}

int cmdConvert(const std::vector<std::string>& args) {
  ConvertOptions opts;
  if (auto done = scanConvertArgs(args, opts)) return *done;
  // Standard output then carries only the document's bytes.
  if (opts.output == kStdStream) log::UseStderrForConsole(true);
  if (auto listed = addListedInputs(opts); !listed) {
    printLine(stderr, listed.error().message());
    return 1;
  }
  if (opts.output && opts.inputs.size() > 1) return oneOutputForSeveralInputs(opts);
  if (opts.watch && opts.inputs.empty()) {
    printLine(stderr,
              "convert needs at least one file or folder");  // an empty list names no folder
    return 2;
  }
  auto store = store::OpenStoreChecked("");
  if (!store) {
    printLine(stderr, store.error().message());
    return 1;
  }
  ResolvedExport request = resolveExport({opts.format, opts.style, opts.outDir},
                                         (*store)->Settings(), kCommandLineRules);
  if (request) request->options = opts.document;
  auto files = expandInputs(opts.inputs);
  if (!files) {
    printLine(stderr, files.error().message());
    return 1;
  }
  if (opts.watch) return watchFolder(opts, request);
  return opts.output ? convertToNamedOutput(*files, opts, request)
                     : convertFiles(*files, request, opts.jobs);
}

}  // namespace

int Run(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fputs("usage: tavrin convert | mcp | --version\n", stderr);
    return 2;
  }
  const std::string& cmd = args[0];
  if (cmd == "convert") return cmdConvert({args.begin() + 1, args.end()});
  if (cmd == "mcp") return cmdMCP();
  if (cmd == "-h" || cmd == "help" || cmd == "--help") {
    if (args.size() > 1 && args[1] == "convert") {
      std::fputs(kConvertHelp, stdout);
      return 0;
    }
    std::fputs(
        "tavrin convert <files|dirs> --to docx|pdf|html [--out DIR] [--style NAME] [--watch]\n"
        "tavrin mcp\n"
        "tavrin --version\n",
        stdout);
    return 0;
  }
  if (cmd == "-v" || cmd == "version" || cmd == "-version" || cmd == "--version") {
    std::printf("%s\n", kVersion);
    return 0;
  }
  std::fprintf(stderr, "unknown command %s\n", quotedWithEscapes(cmd).c_str());
  return 2;
}

}  // namespace tavrin::engine
