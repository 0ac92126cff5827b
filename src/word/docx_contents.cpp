#include "word/docx_contents.h"

#include "docx/contents_template.h"

namespace tavrin::convert {

// Levels 1 to 3 as outline levels (\o), entries as links (\h), no tab leader or page numbers in
// web view (\z), and paragraphs with an outline level counted in (\u).
constexpr std::string_view kContentsInstruction = " TOC \\o \"1-3\" \\h \\z \\u ";

std::string contentsBookmark(int n) { return "_Toc" + std::to_string(n); }

void writeContents(docx::DocxDocument& doc, std::span<const markdown::HeadingEntry> headings) {
  // The field begins in the first entry's paragraph and ends in a paragraph of its own, each
  // mark and the instruction in a run of its own, as Word writes it; without entries it is one
  // paragraph with an empty result.
  docx::Paragraph* first = doc.appendEmptyParagraph();
  first->addRun()->addFieldChar("begin");
  first->addRun()->addFieldInstruction(kContentsInstruction);
  first->addRun()->addFieldChar("separate");
  docx::Paragraph* paragraph = first;
  int n = 0;
  for (const markdown::HeadingEntry& heading : headings) {
    if (heading.level > kContentsDepth) continue;
    if (n > 0) paragraph = doc.appendEmptyParagraph();
    paragraph->setStyle(docx::contentsEntryStyle(heading.level < 1 ? 1 : heading.level));
    doc.appendBookmarkLinkRun(paragraph, heading.text, contentsBookmark(++n));
  }
  docx::Paragraph* last = n == 0 ? first : doc.appendEmptyParagraph();
  last->addRun()->addFieldChar("end");
}

}  // namespace tavrin::convert
