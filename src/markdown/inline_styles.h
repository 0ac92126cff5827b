// Inline style attributes written into the tags of a rendered fragment, for pastes into editors
// that drop stylesheets. The renderer writes its own tags styled as it makes them; raw HTML
// taken from the document gets the same styles on its own bare tags, so a table typed as HTML
// pastes like a Markdown one.
#pragma once

#include <string>
#include <string_view>

#include "markdown/markdown.h"

namespace tavrin::markdown {

// The opening tags of one InlineStyles, made once per rendering.
class StyledTags {
 public:
  // Bare tags, and raw HTML passed through untouched: the plain fragment.
  StyledTags() = default;
  explicit StyledTags(const InlineStyles& styles);

  // Whole opening tags: "<table>" or "<table style=\"...\">".
  std::string_view table() const { return table_; }
  std::string_view headerCell() const { return headerCell_; }
  std::string_view dataCell() const { return dataCell_; }
  std::string_view codeBlock() const { return pre_; }

  // A code tag right after a styled pre belongs to a code block, whose box the pre already
  // draws, so it stays bare; any other is a code span and takes the span style.
  void appendCodeSpanTag(std::string& out) const;

  // Appends raw HTML with each bare tag the styles name replaced by its styled form. A tag is
  // found where it starts with "<": tags shown as text were escaped and are left alone.
  void appendRawHtml(std::string& out, std::string_view html) const;

 private:
  bool styled_ = false;
  std::string table_ = "<table>", headerCell_ = "<th>", dataCell_ = "<td>", pre_ = "<pre>",
              code_ = "<code>";
};

}  // namespace tavrin::markdown
