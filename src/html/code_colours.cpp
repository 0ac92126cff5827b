#include "html/code_colours.h"

#include "highlight/highlighter.h"
#include "markdown/escape.h"

namespace tavrin::convert {
namespace {

using highlight::TokenKind;

std::string_view classOf(TokenKind kind) {
  switch (kind) {
    case TokenKind::Keyword:
      return "tk-k";
    case TokenKind::Type:
      return "tk-t";
    case TokenKind::String:
      return "tk-s";
    case TokenKind::Number:
      return "tk-n";
    case TokenKind::Comment:
      return "tk-c";
    case TokenKind::Preprocessor:
      return "tk-p";
    case TokenKind::Function:
      return "tk-f";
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

}  // namespace

bool appendColouredCode(std::string& out, std::string_view language, std::string_view code) {
  auto tokens = highlight::tokenize(language, code);
  if (!tokens) return false;
  for (const highlight::Token& token : *tokens) {
    std::string_view text = code.substr(token.offset, token.length);
    std::string_view name = classOf(token.kind);
    if (name.empty()) {
      markdown::appendEscaped(out, text);
      continue;
    }
    out += "<span class=\"";
    out += name;
    out += "\">";
    markdown::appendEscaped(out, text);
    out += "</span>";
  }
  return true;
}

std::string_view codeColoursCSS(bool lightCode) { return lightCode ? kOnLight : kOnDark; }

}  // namespace tavrin::convert
