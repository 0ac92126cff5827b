/*
 * Turns the command line into an exit status. Run picks a subcommand by the first argument;
 * convert scans its flags, fills gaps from the saved settings, expands folders into files, then
 * either converts the files one after another or watches one folder. Within convert, 2 means a
 * usage mistake, 1 a failure while working and 0 success. The one global is the pointer through
 * which a signal handler reaches the running watch's token.
 */
#include "engine/cli.h"

#include <csignal>
#include <cstdio>
#include <string_view>

#include "engine/export.h"
#include "engine/mcp.h"
#include "engine/store.h"
#include "engine/watch.h"
#include "support/cancel.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/strings.h"
#include "support/version.h"

namespace tavrin::engine {
namespace {

struct ConvertOptions {
  std::string format;
  std::string outDir;
  std::string style;
  bool watch = false;
  std::vector<std::string> inputs;
};

// Flushed line by line so that a reader on a pipe sees each path as soon as it is ready. The text
// is written by length because a string_view need not end in a null byte.
void printLine(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

// Scans flags and inputs in any order; returns 0 when the scan succeeded, else the exit status.
int scanConvertArgs(const std::vector<std::string>& args, ConvertOptions& opts) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Points at the field a value flag fills, null for anything else. With "--to pdf a.md" the
    // value branch consumes index 1 and the loop goes on with a.md at index 2. A repeated flag
    // overwrites its earlier value.
    std::string* value = arg == "--to" ? &opts.format : arg == "--out" ? &opts.outDir : arg == "--style" ? &opts.style : nullptr;
    if (value != nullptr) {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "%s needs a value\n", arg.c_str());
        return 2;
      }
      *value = args[++i];  // taken as it stands, even when it starts with "-"
    } else if (arg == "--watch") {
      opts.watch = true;
    } else if (arg.starts_with("-")) {
      // A lone "-" lands here too, so convert refuses it as an unknown flag.
      std::fprintf(stderr, "unknown flag %s\n", arg.c_str());
      return 2;
    } else {
      opts.inputs.push_back(arg);
    }
  }
  if (opts.inputs.empty()) {
    std::fputs("convert needs at least one file or folder\n", stderr);
    return 2;
  }
  return 0;
}

// Folders become their .md files; anything else stands for itself.
Result<std::vector<std::string>> expandInputs(const std::vector<std::string>& inputs) {
  std::vector<std::string> files;
  for (const std::string& input : inputs) {
    auto status = statPath(input);
    // One unusable input drops the whole list, so nothing is converted when a single path is
    // wrong.
    if (!status) return fail(std::move(status.error()));
    if (!status->isDir) {
      files.push_back(input);
      continue;
    }
    // A folder without .md files adds nothing. If the list stays empty, the conversion loop has no
    // work and the status is 0.
    auto found = MarkdownFiles(input);
    if (!found) return fail(std::move(found.error()));
    files.insert(files.end(), found->begin(), found->end());
  }
  return files;
}

int convertFiles(const std::vector<std::string>& files, const ConvertOptions& opts) {
  // A failed file does not stop the rest: when the second of three fails, the third is still
  // converted and the status is 1.
  int status = 0;
  for (const std::string& file : files) {
    ConvertResult result = ConvertPath(file, opts.format, opts.style, opts.outDir);
    if (!result.outputPath.empty()) printLine(stdout, result.outputPath);
    if (result.err) {
      printLine(stderr, result.err->message());
      // A missing browser is reported on stderr but leaves the status alone, since the print page
      // is delivered in the PDF's place.
      if (!is(*result.err, ErrNoChromiumKind)) status = 1;
    }
  }
  return status;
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
    // The token is published before the handlers are installed, so a signal arriving at once finds
    // it.
    gWatchCancel = &cancel;
    struct sigaction action {};
    action.sa_handler = onWatchSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &oldInt_);
    sigaction(SIGTERM, &action, &oldTerm_);
  }
  ~WatchSignals() {
    // The previous handlers come back before the pointer is cleared, which keeps the token
    // reachable for as long as onWatchSignal is installed.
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

int watchFolder(const ConvertOptions& opts) {
  std::string folder = watchedFolder(opts.inputs.front());
  CancelToken cancel;
  // Declared after the token, so it is destroyed first: the handlers are gone before the token
  // they point to.
  WatchSignals signals(cancel);
  std::fprintf(stderr, "watching %s\n", folder.c_str());
  std::fflush(stderr);
  auto report = [](const std::string& line) { printLine(stdout, line); };
  auto watched = WatchDir(cancel, folder, opts.format, opts.style, report, opts.outDir);
  if (!watched) {
    printLine(stderr, watched.error().message());
    return 1;
  }
  return 0;
}

int cmdConvert(const std::vector<std::string>& args) {
  ConvertOptions opts;
  // Usage mistakes return before the store is opened.
  if (int status = scanConvertArgs(args, opts); status != 0) return status;
  auto store = store::OpenStoreChecked("");
  if (!store) {
    printLine(stderr, store.error().message());
    return 1;
  }
  store::Settings settings = (*store)->Settings();
  // Flags win; a saved setting only fills a value left empty.
  if (opts.format.empty()) opts.format = settings.DefaultFormat;
  if (opts.style.empty()) opts.style = settings.Style;
  // Expansion comes before the choice of mode, so a bad path among the inputs also ends a watch
  // before it starts.
  auto files = expandInputs(opts.inputs);
  if (!files) {
    printLine(stderr, files.error().message());
    return 1;
  }
  return opts.watch ? watchFolder(opts) : convertFiles(*files, opts);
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
  std::fprintf(stderr, "unknown command %s\n", goQuote(cmd).c_str());
  return 2;
}

}  // namespace tavrin::engine
