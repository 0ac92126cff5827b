/*
 * Copies escaped text to the output, replacing quotes, dashes, dots, bracketed marks and simple
 * fractions on the way. appendSmart looks each byte up in a table, flushes the plain run before a
 * special one, and lets a Smartener write the replacement and report how many further bytes it
 * used. Quotes end up in writeQuote, which picks the direction from the neighbouring characters
 * and falls back on the open flag. Those flags belong to the caller, so successive text nodes need
 * the same state, passed in document order.
 */
#include "markdown/smart_punctuation.h"

#include <array>

#include "markdown/chars.h"

namespace tavrin::markdown {
namespace {

bool isSpaceByte(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
// Zero counts as a boundary because at() returns it past the end of the text.
bool wordBoundary(char c) { return c == 0 || isSpaceByte(c) || isAsciiPunct(c); }

// Decides whether a quote opens from the characters on both sides (0: none, the edge of the
// text), writes it, and says so. `quote` is 'd' or 's'.
void writeQuote(std::string& out, char prev, char next, char quote, bool& isOpen) {
  bool prevSpace = isSpaceByte(prev), prevPunct = isAsciiPunct(prev);
  if (next == 0) {
    // A quote that is the whole text has no neighbours to judge by, so it flips the flag.
    isOpen = prev == 0 ? !isOpen : prevSpace;
  } else if (isSpaceByte(next)) {
    isOpen = prevSpace ? !isOpen : false;
  } else if (isAsciiPunct(next)) {
    isOpen = prevSpace ? true : prevPunct ? !isOpen : false;
  } else {
    // In `&quot;hi&quot;` the first quote has nothing before it and a letter after, so it opens;
    // the second follows a letter at the end of the text and closes through the first branch.
    isOpen = prev == 0 || prevSpace || prevPunct;
  }
  out += isOpen ? "&l" : "&r";
  out += quote;
  out += "quo;";
}

char at(std::string_view s, size_t i) { return i < s.size() ? s[i] : 0; }

class Smartener {
 public:
  Smartener(std::string& out, SmartState& state) : out_(out), state_(state) {}

  // Handles the special character that starts `t`; returns how many more characters it used.
  size_t handle(char prev, std::string_view t) {
    switch (t[0]) {
      case '&':
        return ampersand(prev, t);
      case '\'':
        return singleQuote(prev, t);
      case '(':
        return parens(t);
      case '-':
        return dash(t);
      case '.':
        return period(t);
      case '`':
        return backtick(prev, t);
      default:
        return number(prev, t);
    }
  }

 private:
  std::string& out_;
  SmartState& state_;

  size_t ampersand(char prev, std::string_view t) {
    if (t.starts_with("&quot;")) {
      writeQuote(out_, prev, at(t, 6), 'd', state_.inDoubleQuote);
      // `&quot;` is six bytes long: the '&' that the caller's loop steps over, and five more.
      return 5;
    }
    out_ += '&';
    return 0;
  }

  // Apostrophes in contractions ('s 't 'm 'd 're 'll 've) close; '' is a double quote.
  size_t singleQuote(char prev, std::string_view t) {
    char t1 = asciiLower(at(t, 1));
    if (t1 == '\'') {
      writeQuote(out_, prev, at(t, 2), 'd', state_.inDoubleQuote);
      return 1;
    }
    // Written without writeQuote, so the apostrophe in "it's" leaves inSingleQuote unchanged.
    if ((t1 == 's' || t1 == 't' || t1 == 'm' || t1 == 'd') && wordBoundary(at(t, 2))) {
      out_ += "&rsquo;";
      return 0;
    }
    char t2 = asciiLower(at(t, 2));
    if (t.size() >= 3 &&
        ((t1 == 'r' && t2 == 'e') || (t1 == 'l' && t2 == 'l') || (t1 == 'v' && t2 == 'e')) &&
        wordBoundary(at(t, 3))) {
      out_ += "&rsquo;";
      return 0;
    }
    writeQuote(out_, prev, at(t, 1), 's', state_.inSingleQuote);
    return 0;
  }

  size_t parens(std::string_view t) {
    char t1 = asciiLower(at(t, 1)), t2 = asciiLower(at(t, 2));
    // The comma expression appends first, then yields the number of bytes used after the '('.
    if (t1 == 'c' && t2 == ')') return out_ += "&copy;", 2;
    if (t1 == 'r' && t2 == ')') return out_ += "&reg;", 2;
    if (t1 == 't' && t2 == 'm' && at(t, 3) == ')') return out_ += "&trade;", 3;
    out_ += '(';
    return 0;
  }

  size_t dash(std::string_view t) {
    // Three hyphens are tested before two, or an em dash would never be reached. Four give an em
    // dash and a plain hyphen.
    if (at(t, 1) == '-' && at(t, 2) == '-') return out_ += "&mdash;", 2;
    if (at(t, 1) == '-') return out_ += "&ndash;", 1;
    out_ += '-';
    return 0;
  }

  size_t period(std::string_view t) {
    if (t.starts_with("...")) return out_ += "&hellip;", 2;
    if (t.starts_with(". . .")) return out_ += "&hellip;", 4;
    out_ += '.';
    return 0;
  }

  // ``text'' in the LaTeX manner.
  size_t backtick(char prev, std::string_view t) {
    if (at(t, 1) == '`') {
      writeQuote(out_, prev, at(t, 2), 'd', state_.inDoubleQuote);
      return 1;
    }
    out_ += '`';
    return 0;
  }

  // Digits, a slash and digits standing as a word; a date such as 1/23/2005 is no fraction.
  size_t number(char prev, std::string_view t) {
    // In 1/23/2005 the first try stops at the slash after 23, and the later numbers are refused
    // because a slash or a digit precedes them.
    if (wordBoundary(prev) && prev != '/') {
      size_t numEnd = 0;
      while (numEnd < t.size() && isDigit(t[numEnd])) ++numEnd;
      if (at(t, numEnd) == '/' && t.size() >= numEnd + 2) {
        size_t denEnd = numEnd + 1;
        while (denEnd < t.size() && isDigit(t[denEnd])) ++denEnd;
        if (denEnd > numEnd + 1 &&
            (denEnd == t.size() || (wordBoundary(t[denEnd]) && t[denEnd] != '/'))) {
          out_ += "<sup>";
          out_ += t.substr(0, numEnd);
          out_ += "</sup>&frasl;<sub>";
          out_ += t.substr(numEnd + 1, denEnd - numEnd - 1);
          out_ += "</sub>";
          // For 1/2, numEnd is 1 and denEnd is 3, so two bytes beyond the first digit are used.
          return denEnd - 1;
        }
      }
    }
    out_ += t[0];
    return 0;
  }
};

// '0' is not listed, so no numerator starts with it: in 05/6 the 5 follows a digit and stays
// plain.
constexpr std::array<bool, 256> kSmartChars = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : std::string_view("&'(-.`123456789")) t[c] = true;
  return t;
}();

bool isSmartChar(char c) { return kSmartChars[static_cast<unsigned char>(c)]; }

}  // namespace

void appendSmart(std::string& out, std::string_view escaped, SmartState& state) {
  Smartener smart(out, state);
  size_t mark = 0;
  for (size_t i = 0; i < escaped.size(); ++i) {
    if (!isSmartChar(escaped[i])) continue;
    out.append(escaped.substr(mark, i - mark));
    // Taken from the source, not the output: right after `&quot;` it is ';', which counts as
    // punctuation.
    char prev = i > 0 ? escaped[i - 1] : 0;
    // With "a -- b" the dash at 2 reports one extra byte, so i becomes 3 and the next plain run
    // starts at 4.
    i += smart.handle(prev, escaped.substr(i));
    mark = i + 1;
  }
  if (mark < escaped.size()) out.append(escaped.substr(mark));
}

}  // namespace tavrin::markdown
