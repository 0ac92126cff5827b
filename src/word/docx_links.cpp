/*
 * Appends the hyperlink run, gives it the link look and adds the formatting of the state; emitText
 * comes here only when the state has a link.
 */
#include "word/docx_links.h"

#include "word/docx_inline.h"

namespace tavrin::convert {

void addExternalLink(docx::DocxDocument& doc, docx::Paragraph* paragraph, std::string_view text,
                     const InlineState& state) {
  docx::Run* run = doc.appendHyperlinkRun(paragraph, text, state.Link);
  run->setColor(kLinkColor);
  run->setUnderline("single");
  if (state.Bold) run->setBold();
  if (state.Italic) run->setItalic();
  if (state.Strike) run->setStrike();
  // Code takes the code font and shading in place of the body font.
  if (!state.Code) {
    if (!state.Font.empty()) run->setFont(state.Font);
  } else {
    run->setShading("clear", "auto", kInlineCodeFill);
    if (!state.CodeFont.empty()) run->setFont(state.CodeFont);
  }
}

}  // namespace tavrin::convert
