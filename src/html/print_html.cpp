#include "html/print_html.h"

#include <utility>

#include "html/code_colours.h"
#include "html/embedded_pictures.h"
#include "markdown/escape.h"
#include "markdown/headings.h"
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

// The contents list: flat, indented by level, without bullets.
constexpr std::string_view kContentsCSS =
    "\nnav.toc { margin: 0 0 1.5em; }\n"
    "nav.toc ul { list-style: none; margin: 0.2em 0; padding-left: 1.4em; }\n"
    "nav.toc > ul { padding-left: 0; }\n"
    "nav.toc a { color: inherit; text-decoration: none; }";

// Everything before the body: the built-in stylesheet, the preset's, and the opening tags.
std::string pageHead(std::string_view presetCSS, std::string_view extraCSS = {}) {
  std::string head;
  head.reserve(kPageHead.size() + presetCSS.size() + extraCSS.size() + kStyleEnd.size());
  head += kPageHead;
  head += presetCSS;
  head += extraCSS;
  head += kStyleEnd;
  return head;
}

// The headings of levels 1 to 3 as nested lists of links to their identifiers. A level that
// skips one (a level 3 right under a level 1) nests one list deeper, never two.
std::string contentsList(std::string_view markdown) {
  std::string out = "<nav class=\"toc\">\n";
  std::vector<int> open;  // the levels of the lists open, outermost first
  for (const markdown::HeadingEntry& heading : markdown::collectHeadings(markdown)) {
    if (heading.level > 3) continue;
    while (!open.empty() && open.back() > heading.level) {
      out += "</li>\n</ul>\n";
      open.pop_back();
    }
    if (!open.empty() && open.back() == heading.level) {
      out += "</li>\n";
    } else {
      out += open.empty() ? "<ul>\n" : "\n<ul>\n";
      open.push_back(heading.level);
    }
    out += "<li><a href=\"#";
    markdown::appendEscaped(out, heading.id);
    out += "\">";
    markdown::appendEscaped(out, heading.text);
    out += "</a>";
  }
  for (size_t i = 0; i < open.size(); ++i) out += "</li>\n</ul>\n";
  out += "</nav>\n";
  return out;
}

// Whether the page differs from the default one at all: the options the page itself honours.
bool changesPage(const DocumentOptions& options) {
  return options.tableOfContents || options.embedPictures || options.highlightCode;
}

// The only preset that puts code on a light background.
bool presetHasLightCode(const StylePreset& preset) { return preset.Name == "github"; }

// The page's own rules for the options it honours.
std::string optionsCSS(const StylePreset& preset, const DocumentOptions& options) {
  std::string css;
  if (options.highlightCode) css += codeColoursCSS(presetHasLightCode(preset));
  if (options.tableOfContents) css += kContentsCSS;
  return css;
}

bool streamOptionalPage(std::string_view markdown, std::string_view style,
                        const markdown::TextSink& sink, const DocumentOptions& options,
                        std::string_view pictureFolder) {
  markdown::HtmlOptions html;
  if (options.highlightCode) html.code = appendColouredCode;
  html.headingIds = options.tableOfContents;
  std::optional<EmbeddedPictures> pictures;
  if (options.embedPictures) {
    pictures.emplace(std::string(pictureFolder));
    html.pictureSource = [&pictures](std::string_view destination) {
      return pictures->source(destination);
    };
  }
  StylePreset preset = StyleByName(style);
  if (!sink(pageHead(preset.PrintCSS, optionsCSS(preset, options)))) return false;
  if (options.tableOfContents && !sink(contentsList(markdown))) return false;
  return markdown::markdownToHtml(markdown, sink, html) && sink(kPageEnd);
}

}  // namespace

std::string printBodyFont(std::string_view style) {
  // A preset that sets the body's font family does so as "body{font-family:...;".
  constexpr std::string_view kRule = "body{font-family:";
  std::string css = StyleByName(style).PrintCSS;
  if (size_t at = css.find(kRule); at != std::string::npos) {
    size_t from = at + kRule.size();
    size_t end = css.find_first_of(";}", from);
    return css.substr(from, end == std::string::npos ? std::string::npos : end - from);
  }
  return "-apple-system, BlinkMacSystemFont, \"Segoe UI\", system-ui, \"Noto Sans\", sans-serif";
}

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
                                        const DocumentOptions& options,
                                        std::string_view pictureFolder) {
  if (changesPage(options)) {
    std::string page;
    streamOptionalPage(
        markdown, style,
        [&page](std::string_view piece) {
          page += piece;
          return true;
        },
        options, pictureFolder);
    return page;
  }
  auto body = markdownBody(markdown);
  if (!body) return body;
  return wrapPrintHTML(std::move(*body), StyleByName(style).PrintCSS);
}

bool streamPrintHTML(std::string_view markdown, std::string_view style,
                     const markdown::TextSink& sink, const DocumentOptions& options,
                     std::string_view pictureFolder) {
  if (changesPage(options))
    return streamOptionalPage(markdown, style, sink, options, pictureFolder);
  return sink(pageHead(StyleByName(style).PrintCSS)) && markdown::markdownToHtml(markdown, sink) &&
         sink(kPageEnd);
}

}  // namespace tavrin::convert
