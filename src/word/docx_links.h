// Live hyperlinks: each piece of link text becomes its own w:hyperlink holding one run with link
// formatting, pointing at its own external relationship. A link whose text is split into several
// runs (part bold, part code) therefore gives several hyperlinks with the same target.
#pragma once

#include <string_view>

#include "docx/document.h"

namespace tavrin::convert {

struct InlineState;

inline constexpr std::string_view kLinkColor = "0563C1";

// Writes one piece of link text as a link-formatted run inside a new hyperlink.
void addExternalLink(docx::DocxDocument& doc, docx::Paragraph* paragraph, std::string_view text,
                     const InlineState& state);

}  // namespace tavrin::convert
