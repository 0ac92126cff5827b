#include "convert/docx_pipeline.h"

namespace tavrin::convert {

// Not built yet: the Word writer arrives with the DOCX package.
Result<std::string> MarkdownToDocxBytesWithOptions(std::string_view, std::string_view, std::string_view) {
  return fail("docx export is not built yet");
}

}  // namespace tavrin::convert
