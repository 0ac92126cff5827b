/*
 * Turns the words after `convert` into a ConvertOptions and settles whether the run ends there.
 * One pass stores switches, flag values and inputs; the combination checks run only after it, on
 * the finished options, so they give the same verdict whatever order the flags came in. A refusal
 * prints its message and becomes exit status 2, while an empty optional lets the caller go on.
 * Neither a list file nor standard input is read at this stage; the disk is asked only whether a
 * named path is a file or a folder.
 */
#include "cli/cli_args.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "support/strings.h"

namespace tavrin::engine {

const char* const kConvertHelp =
    "usage: tavrin convert <files|dirs|-> [--to docx|pdf|html] [--out DIR | -o FILE] [flags]\n"
    "\n"
    "Converts Markdown files to Word, PDF or HTML. A folder stands for the .md files directly\n"
    "inside it. Each output is named after its source and its path is printed.\n"
    "\n"
    "  --to FORMAT        docx, pdf or html (default: the saved format, docx at first)\n"
    "  --out DIR          write the outputs into DIR, made with its parents (default: beside each "
    "source)\n"
    "  -o, --output FILE  write the one output to FILE; -o - writes it to standard output\n"
    "  --style NAME       default, academic, compact, business or github (default: the saved "
    "style)\n"
    "  --files-from FILE  also convert the paths listed in FILE, one per line; - reads standard "
    "input\n"
    "  -j N               convert up to N files at once (default 1)\n"
    "  --page-numbers     PDF: print \"page / pages\" at the foot of every page\n"
    "  --toc              begin with a table of contents of the headings (levels 1 to 3)\n"
    "  --highlight        colour fenced code blocks that name a known language\n"
    "  --embed-pictures   HTML: put local pictures inside the page, so it stands alone\n"
    "  --reference-doc FILE  DOCX: take the styles and page settings of the Word file FILE\n"
    "  --watch            then convert each Markdown file of the folder again whenever it is "
    "saved\n"
    "  -                  as the only input: read the Markdown from standard input (needs -o)\n"
    "  -h, --help         show this help\n"
    "\n"
    "examples:\n"
    "  tavrin convert - --to pdf -o - < notes.md > notes.pdf\n"
    "  find docs -name '*.md' | tavrin convert --files-from - --to docx --out build -j 4\n";

namespace {

// Hands back the status so a check can print and leave in a single return statement; the int
// converts to the optional that the scan returns.
int usageError(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 2;
}

// A whole number from 1 up; anything else (0, signs, blanks, overflow) is refused.
std::optional<unsigned> parseJobs(const std::string& text) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  // For an unsigned value from_chars skips no blanks and takes no sign, and it stops at the first
  // non-digit: "4x" parses as 4 but leaves stop before the x, so the end check refuses it. Too
  // large a number is reported through ec, and "0" parses cleanly, so it needs its own test.
  auto [stop, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || stop != end || text.empty() || value == 0) return std::nullopt;
  return value;
}

// Must stay in step with setValue: a flag listed here without a branch there would land in its
// final else and be stored as the output file.
bool takesValue(const std::string& flag) {
  return flag == "--to" || flag == "--out" || flag == "--style" || flag == "-o" ||
         flag == "--output" || flag == "--files-from" || flag == "-j" || flag == "--reference-doc";
}

// Keeps a flag's value; the message of a usage error when the value is refused.
std::optional<std::string> setValue(const std::string& flag, const std::string& value,
                                    ConvertOptions& opts) {
  if (flag == "--to") {
    // Kept as plain text without a check; an unknown format only shows once the export request is
    // resolved.
    opts.format = value;
  } else if (flag == "--out") {
    opts.outDir = value;
    // Recorded apart from outDir because `--out ""` leaves that string empty, yet must still count
    // as given when -o is checked.
    opts.outDirGiven = true;
  } else if (flag == "--style") {
    opts.style = value;
  } else if (flag == "--files-from") {
    opts.filesFrom = value;
  } else if (flag == "--reference-doc") {
    // Checked now: a batch would otherwise fail on every file for the same reason.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(value, ec))
      return "--reference-doc " + value + ": no such file";
    opts.document.referenceDoc = value;
  } else if (flag == "-j") {
    auto jobs = parseJobs(value);
    if (!jobs) return "-j needs a whole number of 1 or more, not " + quotedWithEscapes(value);
    opts.jobs = *jobs;
  } else {  // -o, --output
    // A repeated flag overwrites the earlier value, and the spelling is replaced along with it, so
    // messages name the one that took effect.
    opts.output = value;
    opts.outputFlag = flag;
  }
  return std::nullopt;
}

// Forms that cannot go together, known before any input list is read.
std::optional<int> checkCombinations(const ConvertOptions& opts) {
  bool fromStdin = false;
  for (const std::string& input : opts.inputs) fromStdin = fromStdin || input == kStdStream;
  if (fromStdin) {
    // The list is still unread, so its mere presence counts as further input: `- --files-from
    // list` has one entry in inputs and is refused all the same.
    if (opts.inputs.size() > 1 || opts.filesFrom) {
      return usageError("- (standard input) must be the only input");
    }
    if (opts.watch) return usageError("--watch cannot watch standard input");
    if (!opts.output)
      return usageError("- (standard input) needs -o FILE, or -o - for standard output");
  }
  if (opts.output) {
    if (opts.outDirGiven) return usageError(opts.outputFlag + " and --out cannot be used together");
    if (opts.watch) return usageError(opts.outputFlag + " cannot be used with --watch");
    // Sees only the words typed. One folder holding three files passes with a size of 1, so
    // cmdConvert counts again after adding the list and convertToNamedOutput after expanding
    // folders.
    if (opts.inputs.size() > 1) return oneOutputForSeveralInputs(opts);
    // Caught before converting: a long PDF would otherwise be printed only to fail at its rename.
    std::error_code ec;
    // An output that does not exist yet makes is_directory return false, without throwing thanks
    // to ec, and the run goes on.
    if (*opts.output != kStdStream && std::filesystem::is_directory(*opts.output, ec)) {
      return usageError(opts.outputFlag + " " + *opts.output + " is a folder; use --out " +
                        *opts.output + " to write into it");
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<int> scanConvertArgs(const std::vector<std::string>& args, ConvertOptions& opts) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (takesValue(arg)) {
      // Guards the args[++i] below, which also steps over the value so the loop does not read it
      // again as a flag or input.
      if (i + 1 >= args.size()) return usageError(arg + " needs a value");
      // The value is taken as it stands, even when it starts with "-".
      if (auto refused = setValue(arg, args[++i], opts)) return usageError(*refused);
    } else if (arg == "--watch") {
      opts.watch = true;
    } else if (arg == "--page-numbers") {
      opts.document.pageNumbers = true;
    } else if (arg == "--toc") {
      opts.document.tableOfContents = true;
    } else if (arg == "--highlight") {
      opts.document.highlightCode = true;
    } else if (arg == "--embed-pictures") {
      opts.document.embedPictures = true;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kConvertHelp, stdout);
      // Help takes effect when the scan reaches it: `--help --bogus` prints the help and gives 0,
      // `--bogus --help` gives 2.
      return 0;
    } else if (arg.starts_with("-") && arg != kStdStream) {
      // Flags are compared as whole words, so `-j4` ends here while `-j 4` is accepted. A lone "-"
      // is let through as an input.
      return usageError("unknown flag " + arg);
    } else {
      opts.inputs.push_back(arg);
    }
  }
  if (opts.inputs.empty() && !opts.filesFrom) {
    return usageError("convert needs at least one file or folder");
  }
  return checkCombinations(opts);
}

// Relies on outputFlag, so call it only when -o or --output was given.
int oneOutputForSeveralInputs(const ConvertOptions& opts) {
  return usageError(opts.outputFlag + " names one output file; use --out DIR for several inputs");
}

}  // namespace tavrin::engine
