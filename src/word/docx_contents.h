// The contents of a Word document: a TOC field over the headings of levels 1 to 3, filled in
// beforehand with one linked entry per heading so that it reads right before Word updates it.
#pragma once

#include <span>
#include <string>

#include "docx/document.h"
#include "markdown/headings.h"

namespace tavrin::convert {

// Headings past this level get neither an entry nor a bookmark.
inline constexpr int kContentsDepth = 3;

// The bookmark name of the n-th heading (from 1) that the contents list: "_Toc1", "_Toc2"...
// Word hides bookmarks whose name starts with an underscore.
std::string contentsBookmark(int n);

// Appends the field with its entries: the n-th heading of levels 1 to 3 links to bookmark
// contentsBookmark(n), and its entry has style TOC<level>. Needs the template's contents styles.
void writeContents(docx::DocxDocument& doc, std::span<const markdown::HeadingEntry> headings);

}  // namespace tavrin::convert
