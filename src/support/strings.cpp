/*
 * Trims, lower-cases, replaces and quotes text that is meant to be UTF-8 but may hold invalid
 * bytes. Wherever non-ASCII characters matter, the text is read through decodeUtf8, which moves
 * the caller's index forward by at least one byte, so the scanning loops always make progress.
 * Bytes that do not decode are kept or escaped, never dropped. Case and printability lookups go
 * through one fixed locale object, so their results do not depend on the locale the process has
 * set.
 */
#include "support/strings.h"

#include <locale.h>
#include <wctype.h>

#include "base/utf8.h"

namespace tavrin {
namespace {

// Takes a decoded code point, not a byte: a lone byte 0xA0 is invalid UTF-8, arrives here as
// U+FFFD and does not count as a space.
bool isUnicodeSpace(char32_t c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// One process-wide UTF-8 character-type locale; created once, never freed.
locale_t utf8Locale() {
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

// Characters that are invisible or have no glyph of their own: format characters (U+00AD,
// U+200B, the bidirectional controls, U+FEFF, tags...), private use, and every space but the
// ASCII one. The C library counts many of them as printable, but written raw into a message they
// hide what the text really holds, so quoting escapes them.
bool isHidden(char32_t c) {
  struct Range {
    char32_t first, last;
  };
  static constexpr Range kHidden[] = {
      {0x00A0, 0x00A0},   {0x00AD, 0x00AD},    {0x0600, 0x0605},   {0x061C, 0x061C},
      {0x06DD, 0x06DD},   {0x070F, 0x070F},    {0x0890, 0x0891},   {0x08E2, 0x08E2},
      {0x1680, 0x1680},   {0x180E, 0x180E},    {0x2000, 0x200F},   {0x2028, 0x202F},
      {0x205F, 0x2064},   {0x2066, 0x206F},    {0x3000, 0x3000},   {0xD800, 0xF8FF},
      {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},    {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
      {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},  {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
      {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF},
  };
  // The early exit needs kHidden sorted and free of overlaps. U+00E9 lies above the first two
  // ranges but below 0x0600, so the third step answers false.
  for (const Range& r : kHidden) {
    if (c < r.first) return false;
    if (c <= r.last) return true;
  }
  return false;
}

}  // namespace

char32_t decodeUtf8(std::string_view s, size_t& i) {
  size_t bad = 0;
  size_t len = base::utf8SequenceAt(s, i, bad);
  // Goes through unsigned char because a plain char may be negative and would spread its sign bit
  // over the code point. There is no bounds check here; the sequence length decides how many bytes
  // are read.
  auto byte = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k])); };
  // A genuine U+FFFD in the text is three bytes long and advances i by three, an invalid byte by
  // one; callers tell the two apart by that difference.
  char32_t cp = 0xFFFD;
  switch (len) {
    case 0:
      len = 1;  // an invalid byte is passed over alone
      break;
    case 1:
      cp = byte(0);
      break;
    case 2:
      cp = (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
      break;
    case 3:
      // The lead byte gives four bits and each continuation byte six: E2 82 AC becomes 0x2000 |
      // 0x80 | 0x2C = U+20AC.
      cp = (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
      break;
    default:
      cp = (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 |
           (byte(3) & 0x3F);
  }
  i += len;
  return cp;
}

// Picks the shortest encoding by size: U+00E9 is below 0x800 and becomes C3 A9. The value is not
// checked, so callers must pass a valid code point.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The result is a view into the caller's buffer and must not outlive it. Text made only of spaces
// leaves start at the end, skips the backward loop and gives an empty view.
std::string_view trimSpace(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    size_t next = start;
    char32_t c = decodeUtf8(s, next);
    if (!isUnicodeSpace(c)) break;
    start = next;
  }
  size_t end = s.size();
  while (end > start) {
    // Step back to the start of the last character.
    size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(s[begin]) & 0xC0) == 0x80) --begin;
    size_t probe = begin;
    char32_t c = decodeUtf8(s, probe);
    // A decode that stops short of end means stray continuation bytes follow the character. In "a"
    // plus 0x80 the step back lands on "a", probe is 1 and end is 2, so the stray byte stays.
    if (probe != end || !isUnicodeSpace(c)) break;
    end = begin;
  }
  return s.substr(start, end - start);
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string unicodeLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out += (b >= 'A' && b <= 'Z') ? static_cast<char>(b - 'A' + 'a') : static_cast<char>(b);
      ++i;
      continue;
    }
    size_t start = i;
    char32_t c = decodeUtf8(s, i);
    // Both tests are needed: U+FFFD alone could also be a real replacement character, which is
    // three bytes long and takes the normal path.
    if (c == 0xFFFD && i == start + 1) {
      out += s[start];  // keep invalid bytes as they are
      continue;
    }
    appendUtf8(out, static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8Locale())));
  }
  return out;
}

bool hasPrefix(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool hasSuffix(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty pattern would match at pos without moving it, and the loop below would never end.
  if (from.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (true) {
    size_t hit = s.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(s, pos, hit - pos);
    out += to;
    // Continues behind the match in the source, so inserted text is never searched again:
    // replacing "aa" by "b" in "aaa" gives "ba".
    pos = hit + from.size();
  }
  out.append(s, pos);
  return out;
}

std::string quotedWithEscapes(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    char32_t c = decodeUtf8(s, i);
    if (c == 0xFFFD && i == start + 1 && static_cast<unsigned char>(s[start]) >= 0x80) {
      auto b = static_cast<unsigned char>(s[start]);
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 15];
      continue;
    }
    // Each continue in this switch goes on with the outer loop, since i already stands behind the
    // character; only default falls through to the printability test.
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\a':
        out += "\\a";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\v':
        out += "\\v";
        continue;
      default:
        break;
    }
    bool printable = c < 0x80
                         ? (c >= 0x20 && c < 0x7F)
                         : !isHidden(c) && iswprint_l(static_cast<wint_t>(c), utf8Locale()) != 0;
    // Copies the original bytes instead of encoding c again.
    if (printable) {
      out.append(s, start, i - start);
    } else if (c < 0x80) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else if (c < 0x10000) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 15];
    } else {
      out += "\\U";
      for (int shift = 28; shift >= 0; shift -= 4) out += hex[(c >> shift) & 15];
    }
  }
  out += '"';
  return out;
}

}  // namespace tavrin
