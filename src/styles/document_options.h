// Choices a user can add to an exported document beyond its default look. Each is off by
// default, so an export without them keeps its bytes.
#pragma once

#include <string>

namespace tavrin::convert {

struct DocumentOptions {
  bool pageNumbers = false;      // PDF: "3 / 12" in the footer of every page
  bool tableOfContents = false;  // a contents list of the headings of levels 1 to 3
  bool highlightCode = false;    // fenced code with a known language is coloured
  bool embedPictures = false;    // HTML: local pictures inside the page as data: URLs
  std::string referenceDoc;      // DOCX: a Word file whose styles and page settings are used

  bool operator==(const DocumentOptions&) const = default;
};

}  // namespace tavrin::convert
