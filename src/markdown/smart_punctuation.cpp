#include "markdown/smart_punctuation.h"

#include "markdown/chars.h"
#include "markdown/escape.h"

namespace tavrin::markdown {
namespace {

bool isWordChar(char c) { return isAlnum(c) || static_cast<unsigned char>(c) >= 0x80; }

// A quote opens after nothing, white space, an opening bracket, a dash or another opening quote,
// and only when something other than white space follows.
bool opens(const SmartState& state, char next) {
  char p = state.previous;
  bool boundary = p == 0 || isSpaceChar(p) || p == '(' || p == '[' || p == '{' || p == '-' ||
                  ((p == '"' || p == '\'') && state.openedQuote);
  return boundary && !isSpaceChar(next);
}

bool startsWithSymbol(std::string_view s, std::string_view symbol) {
  return startsWithNoCase(s, symbol);
}

}  // namespace

void appendSmart(std::string& out, std::string_view text, char next, SmartState& state) {
  auto at = [&](size_t i) { return i < text.size() ? text[i] : next; };
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    std::string_view rest = text.substr(i);
    size_t used = 1;
    bool openedQuote = false;
    if (c == '"' || (c == '\'' && at(i + 1) == '\'')) {
      used = c == '"' ? 1 : 2;
      openedQuote = opens(state, at(i + used));
      out += openedQuote ? "&ldquo;" : "&rdquo;";
      c = '"';
    } else if (c == '\'') {
      bool decade = isDigit(at(i + 1)) && isDigit(at(i + 2)) && at(i + 3) == 's';
      openedQuote = !decade && !isWordChar(state.previous) && opens(state, at(i + 1));
      out += openedQuote ? "&lsquo;" : "&rsquo;";
    } else if (c == '-' && at(i + 1) == '-') {
      used = at(i + 2) == '-' ? 3 : 2;
      out += used == 3 ? "&mdash;" : "&ndash;";
    } else if (c == '.' && (rest.starts_with("...") || rest.starts_with(". . ."))) {
      used = rest.starts_with("...") ? 3 : 5;
      out += "&hellip;";
    } else if (c == '(' && startsWithSymbol(rest, "(c)")) {
      used = 3;
      out += "&copy;";
    } else if (c == '(' && startsWithSymbol(rest, "(r)")) {
      used = 3;
      out += "&reg;";
    } else if (c == '(' && startsWithSymbol(rest, "(tm)")) {
      used = 4;
      out += "&trade;";
    } else if (isDigit(c)) {
      // Digits, a slash and digits standing as a word; a date such as 1/23/2005 is no fraction.
      size_t j = i;
      while (j < text.size() && isDigit(text[j])) ++j;
      size_t k = j + 1;
      while (k < text.size() && isDigit(text[k])) ++k;
      char p = state.previous;
      bool word = !isWordChar(p) && p != '/' && p != '.';
      if (word && at(j) == '/' && k > j + 1 && !isWordChar(at(k)) && at(k) != '/' &&
          !(at(k) == '.' && isDigit(at(k + 1)))) {
        out += "<sup>";
        out.append(text.substr(i, j - i));
        out += "</sup>&frasl;<sub>";
        out.append(text.substr(j + 1, k - j - 1));
        out += "</sub>";
        used = k - i;
      } else {
        used = j - i;
        out.append(text.substr(i, used));
      }
    } else {
      size_t j = i + 1;
      while (j < text.size() && text[j] != '"' && text[j] != '\'' && text[j] != '-' &&
             text[j] != '.' && text[j] != '(' && !isDigit(text[j]))
        ++j;
      used = j - i;
      appendEscaped(out, text.substr(i, used));
    }
    state.previous = c == '"' ? '"' : text[i + used - 1];
    state.openedQuote = openedQuote;
    i += used;
  }
}

}  // namespace tavrin::markdown
