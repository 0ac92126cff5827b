#include "html/print_html.h"

#include <utility>

#include "html/code_colours.h"
#include "markdown/markdown.h"
#include "styles/styles.h"

namespace tavrin::convert {
namespace {

// The built-in stylesheet: A4 pages, a system sans-serif face, dark code blocks, bordered tables.
// A preset's CSS follows it and so wins where both set the same property. The three alignment
// rules come after the cell rule: its text-align would otherwise override the align attributes
// that aligned table columns carry, and centred or right-aligned columns would print left.
constexpr std::string_view kPageHead =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"UTF-8\">\n"
    "<title>tavrin</title>\n"
    "<style>\n"
    "@page { size: A4; margin: 16mm; }\n"
    "html, body { margin: 0; padding: 0; }\n"
    "body {\n"
    "  font-family: -apple-system, BlinkMacSystemFont, \"Segoe UI\", system-ui, \"Noto Sans\", "
    "sans-serif, "
    "\"Apple Color Emoji\", \"Segoe UI Emoji\", \"Noto Color Emoji\";\n"
    "  font-size: 11pt; line-height: 1.55; color: #1f2937; padding: 36pt 42pt;\n"
    "}\n"
    "h1,h2,h3,h4,h5,h6 { font-weight: 700; line-height: 1.25; margin: 1.2em 0 0.4em; "
    "page-break-after: avoid; }\n"
    "pre, code { font-family: ui-monospace, \"SF Mono\", Menlo, Consolas, \"Liberation Mono\", "
    "monospace; }\n"
    "pre { background: #0f172a; color: #e2e8f0; padding: 12pt; border-radius: 6px; }\n"
    "code { background: #f1f5f9; padding: 1pt 4pt; border-radius: 3px; }\n"
    "pre code { background: transparent; color: inherit; padding: 0; }\n"
    "table { border-collapse: collapse; width: 100%; }\n"
    "th, td { border: 1px solid #d1d5db; padding: 6pt 8pt; text-align: left; }\n"
    "th[align=\"left\"], td[align=\"left\"] { text-align: left; }\n"
    "th[align=\"center\"], td[align=\"center\"] { text-align: center; }\n"
    "th[align=\"right\"], td[align=\"right\"] { text-align: right; }\n"
    "blockquote { border-left: 4px solid #cbd5e1; margin-left: 0; padding-left: 1em; color: "
    "#475569; }\n";

constexpr std::string_view kStyleEnd = "\n</style>\n</head>\n<body>\n";
constexpr std::string_view kPageEnd = "\n</body>\n</html>";

// Everything before the body: the built-in stylesheet, the preset's, the options' own rules,
// and the opening tags.
std::string pageHead(std::string_view presetCSS, std::string_view optionsCSS = {}) {
  std::string head;
  head.reserve(kPageHead.size() + presetCSS.size() + optionsCSS.size() + kStyleEnd.size());
  head += kPageHead;
  head += presetCSS;
  head += optionsCSS;
  head += kStyleEnd;
  return head;
}

// The only preset that puts code on a light background.
bool presetHasLightCode(const StylePreset& preset) { return preset.Name == "github"; }

std::string_view optionsCSS(const StylePreset& preset, const DocumentOptions& options) {
  return options.highlightCode ? codeColoursCSS(presetHasLightCode(preset)) : std::string_view();
}

markdown::HtmlOptions htmlOptions(const DocumentOptions& options) {
  markdown::HtmlOptions html;
  if (options.highlightCode) html.code = appendColouredCode;
  return html;
}

}  // namespace

Result<std::string> markdownBody(std::string_view markdown) {
  return markdown::markdownToHtml(markdown);  // normalises line ends as renderHtml(*parse()) does
}

std::string wrapPrintHTML(std::string body, std::string_view presetCSS) {
  // The page grows around the body in the body's own buffer, which the renderer sized with room
  // to spare: shifting it along stays within memory already touched, where a second buffer of
  // the page's size would cost a copy and a page fault for each of its pages.
  body.insert(0, pageHead(presetCSS));
  body += kPageEnd;
  return body;
}

Result<std::string> MarkdownToPrintHTML(std::string_view markdown, std::string_view style,
                                        const DocumentOptions& options) {
  StylePreset preset = StyleByName(style);
  std::string body = markdown::markdownToHtml(markdown, htmlOptions(options));
  return wrapPrintHTML(std::move(body), preset.PrintCSS + std::string(optionsCSS(preset, options)));
}

bool streamPrintHTML(std::string_view markdown, std::string_view style,
                     const markdown::TextSink& sink, const DocumentOptions& options) {
  StylePreset preset = StyleByName(style);
  return sink(pageHead(preset.PrintCSS, optionsCSS(preset, options))) &&
         markdown::markdownToHtml(markdown, sink, htmlOptions(options)) && sink(kPageEnd);
}

}  // namespace tavrin::convert
