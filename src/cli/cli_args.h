// The arguments of `tavrin convert`: the flag scan, the checks that need every input, and the
// usage text that `convert --help` and `help convert` print.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "styles/document_options.h"

namespace tavrin::engine {

// "-" as an input or as the value of -o / --files-from stands for a standard stream.
inline constexpr const char* kStdStream = "-";

struct ConvertOptions {
  std::string format;  // --to; empty: the saved default format
  std::string outDir;  // --out; empty: beside each source
  bool outDirGiven = false;
  std::string style;  // --style; empty: the saved style
  bool watch = false;
  std::vector<std::string> inputs;       // in command-line order, then the listed ones
  std::optional<std::string> output;     // -o / --output: one file, or "-" for standard output
  std::string outputFlag;                // the spelling used, so messages name what was typed
  std::optional<std::string> filesFrom;  // --files-from: a list file, or "-" for standard input
  unsigned jobs = 1;                     // -j: conversions running at once
  // --page-numbers, --toc, --highlight, --embed-pictures, --reference-doc: only what the flags
  // ask for; the saved choices of the window do not apply to the command line.
  convert::DocumentOptions document;
};

// The usage of convert: each flag on one line and two examples.
extern const char* const kConvertHelp;

// Scans flags and inputs left to right, then refuses forms that cannot go together. Returns the
// exit status when the run ends here: 2 after a usage message on standard error, 0 after printing
// the help; nothing when the run goes on.
std::optional<int> scanConvertArgs(const std::vector<std::string>& args, ConvertOptions& opts);

// The usage error of -o when the inputs, a list or a folder give more than one file: status 2.
int oneOutputForSeveralInputs(const ConvertOptions& opts);

}  // namespace tavrin::engine
