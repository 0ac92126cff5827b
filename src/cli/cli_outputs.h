// Where the outputs of one convert run go: the check that no two sources of a run write the
// same file, and the conversion to an exact output file or to standard output (-o).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/export.h"
#include "support/error.h"

namespace tavrin::engine {

// For each file, an error when an earlier file of the run, a different source, would write the
// same output path; the later file is then not converted, so neither output is lost. The same
// source named twice is no clash: it gives the same bytes again.
std::vector<std::optional<Error>> findOutputClashes(const std::vector<std::string>& files,
                                                    const ExportRequest& request);

// Converts source ("-": standard input) to exactly output ("-": standard output). A written
// file's path is the result's output path; standard output gives an empty one. Without a
// browser a PDF becomes the print page in output with the extension .html, as beside a
// source; on standard output, where nobody would see the notice, it is a failure instead.
Result<Converted> convertToOutput(const std::string& source, const std::string& output,
                                  const ExportRequest& request);

}  // namespace tavrin::engine
