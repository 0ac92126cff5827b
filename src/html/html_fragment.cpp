#include "html/html_fragment.h"

#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "html/print_html.h"
#include "log/logger.h"
#include "support/strings.h"

namespace tavrin::convert {
namespace {

// Inline styles for pasting into online word processors, which drop stylesheets.
constexpr std::string_view kTableStyle = "border-collapse: collapse; width: 100%; margin: 1em 0;";
constexpr std::string_view kHeaderCellStyle =
    "border: 1px solid #ddd; padding: 12px; text-align: left; background-color: #f2f2f2; "
    "font-weight: bold;";
constexpr std::string_view kCellStyle = "border: 1px solid #ddd; padding: 12px; text-align: left;";
constexpr std::string_view kPreStyle =
    "background-color: #f9f2f4; padding: 15px; border-radius: 5px; overflow-x: auto;";
constexpr std::string_view kCodeStyle =
    "background-color: #f9f2f4; padding: 2px 5px; border-radius: 4px; font-family: 'Monaco', "
    "monospace;";

// The position of the next "<" at or after from, or npos. A rendered page has a tag every few
// dozen bytes, so this is inline and looks at sixteen bytes at a time rather than calling a
// library search for each tag.
size_t nextTag(std::string_view s, size_t from) {
#if defined(__SSE2__)
  const __m128i lt = _mm_set1_epi8('<');
  for (; from + 16 <= s.size(); from += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + from));
    if (int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(v, lt)); mask != 0) {
      return from + static_cast<size_t>(__builtin_ctz(mask));
    }
  }
#endif
  return s.find('<', from);
}

std::string styledTag(std::string_view name, std::string_view style) {
  return "<" + std::string(name) + " style=\"" + std::string(style) + "\">";
}

}  // namespace

void appendStyledHTML(std::string& out, std::string_view fragment) {
  // Only bare tags match: aligned cells and code tags with a class keep their own attributes.
  static const std::string table = styledTag("table", kTableStyle),
                           th = styledTag("th", kHeaderCellStyle), td = styledTag("td", kCellStyle),
                           pre = styledTag("pre", kPreStyle), code = styledTag("code", kCodeStyle);
  // The styled form of the bare tag that starts a piece, and the bare tag's length.
  auto styleOf = [&](std::string_view piece) -> std::pair<std::string_view, size_t> {
    switch (piece.size() < 4 ? '\0' : piece[1]) {
      case 't':
        if (piece.starts_with("<table>")) return {table, 7};
        if (piece.starts_with("<th>")) return {th, 4};
        if (piece.starts_with("<td>")) return {td, 4};
        break;
      case 'p':
        if (piece.starts_with("<pre>")) return {pre, 5};
        break;
      case 'c':
        if (piece.starts_with("<code>")) return {code, 6};
        break;
    }
    return {};
  };
  // One pass over the pieces that start at each "<"; no tag spans two of them. Text between
  // the tags that change is copied in one go.
  out.reserve(out.size() + fragment.size() + fragment.size() / 2);
  size_t copied = 0;      // fragment bytes before this are in out
  bool afterPre = false;  // the piece before was, as written, exactly the styled pre tag
  for (size_t at = nextTag(fragment, 0); at != std::string_view::npos;) {
    size_t next = nextTag(fragment, at + 1);
    std::string_view piece = fragment.substr(at, next == std::string_view::npos ? next : next - at);
    auto [tag, bare] = styleOf(piece);
    std::string_view rest = piece.substr(bare);
    // A code block's own box is the pre; the span style belongs to code spans only.
    if (afterPre && tag.empty() && rest.starts_with(code)) {
      tag = code;
      rest.remove_prefix(code.size());
    }
    if (afterPre && tag == code) tag = "<code>";
    if (tag.empty()) {
      afterPre = piece == pre;
    } else {
      out.append(fragment.substr(copied, at - copied));
      out += tag;
      copied = at + (piece.size() - rest.size());
      afterPre = tag == pre && rest.empty();
    }
    at = next;
  }
  out.append(fragment.substr(copied));
}

std::string addHTMLStyling(std::string_view fragment) {
  std::string out;
  appendStyledHTML(out, fragment);
  return out;
}

namespace {

constexpr std::string_view kPreviewStart =
    "\n\t<div class=\"docx-preview\">\n\t\t<div class=\"docx-page\">\n\t\t\t";
constexpr std::string_view kPreviewEnd = "\n\t\t</div>\n\t</div>\n\t";

// The styled fragment after prefix, with the renderer's two log entries around it.
Result<std::string> styledFragment(std::string_view markdown, std::string_view prefix) {
  log::DevelopmentLogger* logger = log::Active();
  if (logger != nullptr)
    logger->Debug("Converting markdown to HTML", {{"input_length", markdown.size()}});
  auto body = markdownBody(markdown);
  if (!body) return body;
  std::string out(prefix);
  appendStyledHTML(out, *body);
  if (logger != nullptr)
    logger->Debug("HTML conversion completed", {{"output_length", out.size() - prefix.size()}});
  return out;
}

}  // namespace

Result<std::string> ConvertToHTML(std::string_view markdown) {
  return styledFragment(markdown, "");
}

Result<std::string> GetDocxPreviewHTML(std::string_view markdown) {
  // Built in one buffer: the wrapper's start, the styled fragment, the wrapper's end.
  auto preview = styledFragment(markdown, kPreviewStart);
  if (preview) *preview += kPreviewEnd;
  return preview;
}

Result<std::string> MarkdownToDocx(std::string_view markdown) { return ConvertToHTML(markdown); }

}  // namespace tavrin::convert
