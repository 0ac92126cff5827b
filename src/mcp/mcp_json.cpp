#include "mcp/mcp_json.h"

#include "base/byte_scan.h"
#include "support/json.h"
#include "support/strings.h"

namespace tavrin::engine::mcpjson {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The first position at or after i holding a quote, a backslash or a control character (and,
// with nonAscii, any byte above 0x7F); s.size() when there is none. Strings make up nearly all
// of a request's bytes (the Markdown), so their ordinary bytes are passed over in blocks.
size_t nextSpecial(std::string_view s, size_t i, bool nonAscii) {
  using base::StopAlso;
  return nonAscii ? base::scanTo<StopAlso::ControlOrNonAscii, '"', '\\'>(s, i)
                  : base::scanTo<StopAlso::Control, '"', '\\'>(s, i);
}

// A cursor over text that is being checked against the JSON grammar.
class Checker {
 public:
  explicit Checker(std::string_view s) : s_(s) {}

  size_t pos() const { return i_; }
  bool atEnd() const { return i_ >= s_.size(); }
  char peek() const { return s_[i_]; }
  void advance() { ++i_; }
  void skipSpace() {
    while (i_ < s_.size() && isSpace(s_[i_])) ++i_;
  }
  bool accept(char c) {
    if (atEnd() || peek() != c) return false;
    ++i_;
    return true;
  }

  // A member name and its colon: `"name" :`. The name's token is left in key.
  bool memberName(std::string_view& key) {
    skipSpace();
    size_t start = i_;
    if (atEnd() || peek() != '"' || !string()) return false;
    key = s_.substr(start, i_ - start);
    skipSpace();
    return accept(':');
  }

  // A string, number or literal starting at the cursor.
  bool scalar() {
    char c = peek();
    if (c == '"') return string();
    if (c == '-' || isDigit(c)) return number();
    return word("true") || word("false") || word("null");
  }

 private:
  bool string() {
    ++i_;  // opening quote
    while ((i_ = nextSpecial(s_, i_, false)) < s_.size()) {
      auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++i_ >= s_.size()) return false;
        char e = s_[i_];
        if (e == 'u') {
          for (int k = 1; k <= 4; ++k) {
            if (i_ + k >= s_.size() || !isHex(s_[i_ + k])) return false;
          }
          i_ += 4;
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return false;
        }
      }
      ++i_;
    }
    return false;
  }

  bool digits() {
    size_t start = i_;
    while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
    return i_ > start;
  }

  bool number() {
    accept('-');
    if (accept('0')) {
      // no further integer digits after a leading zero
    } else if (atEnd() || !isDigit(peek()) || !digits()) {
      return false;
    }
    if (accept('.') && !digits()) return false;
    if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
      ++i_;
      if (!accept('+')) accept('-');
      if (!digits()) return false;
    }
    return true;
  }

  bool word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }

  std::string_view s_;
  size_t i_ = 0;
};

bool memberName(Checker& in, ScanSink& sink) {
  std::string_view key;
  if (!in.memberName(key)) return false;
  sink.key(key);
  return true;
}

size_t skipSpaceAt(std::string_view s, size_t i) {
  while (i < s.size() && isSpace(s[i])) ++i;
  return i;
}

char32_t hex4(std::string_view s, size_t i) {
  char32_t v = 0;
  for (size_t k = i; k < i + 4; ++k) {
    char c = s[k];
    v = v * 16 + static_cast<char32_t>(isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return v;
}

char simpleEscape(char e) {
  switch (e) {
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return e;  // " \ /
  }
}

}  // namespace

bool scan(std::string_view text, ScanSink& sink) {
  Checker in(text);
  struct Open {
    char close;    // the bracket that ends it
    size_t start;  // where its text starts
  };
  std::vector<Open> open;  // every container being read, innermost last
  bool needValue = true;
  for (;;) {
    in.skipSpace();
    if (needValue) {
      if (in.atEnd()) return false;
      size_t start = in.pos();
      char c = in.peek();
      if (c == '{' || c == '[') {
        char close = c == '{' ? '}' : ']';
        sink.open(c);
        in.advance();
        in.skipSpace();
        if (in.accept(close)) {
          sink.value(text.substr(start, in.pos() - start));
          needValue = false;
        } else {
          open.push_back({close, start});
          if (close == '}' && !memberName(in, sink)) return false;
        }
        continue;
      }
      if (!in.scalar()) return false;
      sink.value(text.substr(start, in.pos() - start));
      needValue = false;
      continue;
    }
    if (open.empty()) return in.atEnd();
    if (in.accept(',')) {
      if (open.back().close == '}' && !memberName(in, sink)) return false;
      needValue = true;
    } else if (in.accept(open.back().close)) {
      sink.value(text.substr(open.back().start, in.pos() - open.back().start));
      open.pop_back();
    } else {
      return false;
    }
  }
}

bool valid(std::string_view text) {
  struct : ScanSink {
    void key(std::string_view) override {}
    void open(char) override {}
    void value(std::string_view) override {}
  } ignore;
  return scan(text, ignore);
}

Kind kindOf(std::string_view value) {
  size_t i = skipSpaceAt(value, 0);
  switch (i < value.size() ? value[i] : 'n') {
    case '{':
      return Kind::Object;
    case '[':
      return Kind::Array;
    case '"':
      return Kind::String;
    case 'n':
      return Kind::Null;
    case 't':
    case 'f':
      return Kind::Literal;
    default:
      return Kind::Number;
  }
}

std::string decodeString(std::string_view token) {
  std::string_view body = token.substr(1, token.size() >= 2 ? token.size() - 2 : 0);
  std::string out;
  out.reserve(body.size());
  size_t i = 0;
  while (i < body.size()) {
    size_t run = nextSpecial(body, i, true);
    out.append(body.substr(i, run - i));
    i = run;
    if (i >= body.size()) break;
    if (body[i] != '\\') {
      if (static_cast<unsigned char>(body[i]) < 0x80) {
        out += body[i++];  // cannot be a quote or control byte in a valid token
      } else {
        appendUtf8(out, decodeUtf8(body, i));
      }
      continue;
    }
    char e = body[i + 1];
    i += 2;
    if (e != 'u') {
      out += simpleEscape(e);
      continue;
    }
    char32_t cp = hex4(body, i);
    i += 4;
    if (cp >= 0xD800 && cp < 0xDC00 && i + 6 <= body.size() && body[i] == '\\' &&
        body[i + 1] == 'u') {
      char32_t low = hex4(body, i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i += 6;
      }
    }
    if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;  // a surrogate without its partner
    appendUtf8(out, cp);
  }
  return out;
}

std::string compact(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  bool inString = false;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (inString) {
      if (static_cast<unsigned char>(c) >= 0x80) {
        // A response is UTF-8 even when the client's text was not: bad bytes become U+FFFD.
        appendUtf8(out, decodeUtf8(value, i));
        --i;
        continue;
      }
      out += c;
      if (c == '\\' && i + 1 < value.size()) {
        out += value[++i];
      } else if (c == '"') {
        inString = false;
      }
    } else if (!isSpace(c)) {
      out += c;
      inString = c == '"';
    }
  }
  // < > & and the two line separators only occur inside strings, so this pass is exact.
  return htmlSafeJsonEscapes(out);
}

}  // namespace tavrin::engine::mcpjson
