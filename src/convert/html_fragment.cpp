#include "convert/html_fragment.h"

namespace tavrin::convert {

// Not built yet: the HTML renderer arrives with the HTML export.
Result<std::string> ConvertToHTML(std::string_view) { return fail("html rendering is not built yet"); }
Result<std::string> GetDocxPreviewHTML(std::string_view markdown) { return ConvertToHTML(markdown); }
std::string addHTMLStyling(std::string_view fragment) { return std::string(fragment); }
Result<std::string> MarkdownToDocx(std::string_view markdown) { return ConvertToHTML(markdown); }

}  // namespace tavrin::convert
