// Live hyperlinks in two steps: while the document is built, each piece of link text becomes a
// run with link formatting whose text starts with a marker naming its relationship; after the
// package is saved, the post-pass wraps every marked run in a w:hyperlink and drops the marker.
#pragma once

#include <string>
#include <string_view>

#include "docx/document.h"
#include "support/error.h"

namespace tavrin::convert {

struct InlineState;

inline constexpr std::string_view kLinkMarkerStart = "\xEE\x80\x80";  // U+E000
inline constexpr std::string_view kLinkMarkerEnd = "\xEE\x80\x81";    // U+E001
inline constexpr std::string_view kLinkColor = "0563C1";

// Writes one piece of link text as a marked, link-formatted run with its own relationship.
void addExternalLink(docx::DocxDocument& doc, docx::Paragraph* paragraph, std::string_view text,
                     const InlineState& state);

// The post-pass over a saved package: rewrites word/document.xml in place.
Status rewriteDocxLinks(const std::string& path);

// The rewrite of the main document's text: one linear scan, each match confined to one run.
std::string rewriteLinks(std::string_view documentXml);

}  // namespace tavrin::convert
