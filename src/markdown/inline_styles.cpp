#include "markdown/inline_styles.h"

#include <utility>

namespace tavrin::markdown {
namespace {

std::string openingTag(std::string_view name, std::string_view style) {
  std::string tag = "<" + std::string(name);
  if (!style.empty()) tag += " style=\"" + std::string(style) + "\"";
  return tag + ">";
}

}  // namespace

StyledTags::StyledTags(const InlineStyles& styles)
    : styled_(true),
      table_(openingTag("table", styles.table)),
      headerCell_(openingTag("th", styles.headerCell)),
      dataCell_(openingTag("td", styles.dataCell)),
      pre_(openingTag("pre", styles.codeBlock)),
      code_(openingTag("code", styles.codeSpan)) {}

void StyledTags::appendCodeSpanTag(std::string& out) const {
  out += styled_ && out.ends_with(pre_) ? std::string_view("<code>") : std::string_view(code_);
}

void StyledTags::appendRawHtml(std::string& out, std::string_view html) const {
  if (!styled_) {
    out += html;
    return;
  }
  // The length of the bare tag at the start of rest and its styled form; none when no tag the
  // styles name starts there.
  auto styleAt = [&](std::string_view rest) -> std::pair<size_t, const std::string*> {
    if (rest.starts_with("<table>")) return {7, &table_};
    if (rest.starts_with("<th>")) return {4, &headerCell_};
    if (rest.starts_with("<td>")) return {4, &dataCell_};
    if (rest.starts_with("<pre>")) return {5, &pre_};
    if (rest.starts_with("<code>")) return {6, &code_};
    // A code tag the document wrote already styled is treated as the bare one: right after a
    // pre it loses the style like any code block's.
    if (rest.starts_with(code_)) return {code_.size(), &code_};
    return {0, nullptr};
  };
  size_t copied = 0;  // html bytes before this are in out
  for (size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
    auto [bare, styled] = styleAt(html.substr(at));
    if (bare == 0) continue;
    out.append(html.substr(copied, at - copied));
    if (styled == &code_) {
      appendCodeSpanTag(out);
    } else {
      out += *styled;
    }
    copied = at + bare;
  }
  out.append(html.substr(copied));
}

}  // namespace tavrin::markdown
