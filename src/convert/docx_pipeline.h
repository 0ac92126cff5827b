// The Word export's front door: Markdown text, a style name and a base folder in, the bytes of a
// complete .docx package out.
#pragma once

#include <string>
#include <string_view>

#include "support/error.h"

namespace tavrin::convert {

Result<std::string> MarkdownToDocxBytesWithOptions(std::string_view markdown, std::string_view style,
                                                   std::string_view baseDir);

}  // namespace tavrin::convert
