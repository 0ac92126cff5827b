#include "convert/print_html.h"

namespace tavrin::convert {

// Not built yet: the print page arrives with the HTML export.
Result<std::string> MarkdownToPrintHTML(std::string_view, std::string_view) {
  return fail("html export is not built yet");
}
Result<std::string> markdownBody(std::string_view) { return fail("html export is not built yet"); }
std::string wrapPrintHTML(std::string_view body, std::string_view) { return std::string(body); }

}  // namespace tavrin::convert
