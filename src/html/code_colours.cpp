/*
 * Turns fenced code into HTML with a span around each token that has a colour, either by class or
 * with the colour written inline. Both public append functions go through appendTokens, which asks
 * the highlighter for tokens, picks an opening tag for each and escapes the token's text. The
 * class names in spanOf and in the two stylesheets must agree, and the inline colours repeat those
 * of kOnLight, so a colour changed in one place has to change in the other.
 */
#include "html/code_colours.h"

#include "highlight/highlighter.h"
#include "markdown/escape.h"

namespace tavrin::convert {
namespace {

using highlight::TokenKind;

// The span's opening tag for a token kind: by class, or with the colours of kOnLight inline.
std::string_view spanOf(TokenKind kind, bool inlineColour) {
  switch (kind) {
    case TokenKind::Keyword:
      return inlineColour ? "<span style=\"color:#6d28d9\">" : "<span class=\"tk-k\">";
    case TokenKind::Type:
      return inlineColour ? "<span style=\"color:#0369a1\">" : "<span class=\"tk-t\">";
    case TokenKind::String:
      return inlineColour ? "<span style=\"color:#15803d\">" : "<span class=\"tk-s\">";
    case TokenKind::Number:
      return inlineColour ? "<span style=\"color:#b45309\">" : "<span class=\"tk-n\">";
    case TokenKind::Comment:
      return inlineColour ? "<span style=\"color:#64748b;font-style:italic\">"
                          : "<span class=\"tk-c\">";
    case TokenKind::Preprocessor:
      return inlineColour ? "<span style=\"color:#be185d\">" : "<span class=\"tk-p\">";
    case TokenKind::Function:
      return inlineColour ? "<span style=\"color:#1d4ed8\">" : "<span class=\"tk-f\">";
    // Plain lands here, and the empty view tells appendTokens to write neither an opening nor a
    // closing tag.
    default:
      return {};
  }
}

// Light colours for the built-in dark code background; darker ones where a preset makes code
// light. Both keep comments lighter and italic, so they recede on paper too.
constexpr std::string_view kOnDark =
    "\n.tk-k{color:#c4b5fd}.tk-t{color:#7dd3fc}.tk-s{color:#86efac}.tk-n{color:#fdba74}"
    ".tk-c{color:#94a3b8;font-style:italic}.tk-p{color:#f9a8d4}.tk-f{color:#93c5fd}\n";
constexpr std::string_view kOnLight =
    "\n.tk-k{color:#6d28d9}.tk-t{color:#0369a1}.tk-s{color:#15803d}.tk-n{color:#b45309}"
    ".tk-c{color:#64748b;font-style:italic}.tk-p{color:#be185d}.tk-f{color:#1d4ed8}\n";

bool appendTokens(std::string& out, std::string_view language, std::string_view code,
                  bool inlineColour) {
  auto tokens = highlight::tokenize(language, code);
  // Nothing has been added to out yet, so the caller can still write the block plain.
  if (!tokens) return false;
  for (const highlight::Token& token : *tokens) {
    // Offsets count bytes of the unescaped code, so the slice is taken first and escaped
    // afterwards.
    std::string_view text = code.substr(token.offset, token.length);
    std::string_view span = spanOf(token.kind, inlineColour);
    if (span.empty()) {
      markdown::appendEscaped(out, text);
      continue;
    }
    out += span;
    markdown::appendEscaped(out, text);
    out += "</span>";
  }
  return true;
}

}  // namespace

bool appendColouredCode(std::string& out, std::string_view language, std::string_view code) {
  return appendTokens(out, language, code, false);
}

bool appendInlineColouredCode(std::string& out, std::string_view language, std::string_view code) {
  return appendTokens(out, language, code, true);
}

std::string_view codeColoursCSS(bool lightCode) { return lightCode ? kOnLight : kOnDark; }

}  // namespace tavrin::convert
