#include "docx/xml_text.h"

#include "base/byte_scan.h"
#include "support/strings.h"

namespace tavrin::docx {
namespace {

bool allowedInXml(char32_t cp) {
  if (cp < 0x20) return cp == 0x9 || cp == 0xA || cp == 0xD;
  if (cp < 0xD800) return true;
  if (cp < 0xE000) return false;  // surrogates
  return cp != 0xFFFE && cp != 0xFFFF && cp <= 0x10FFFF;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The first byte at or after `at` that does not stand for itself in XML text (anything but
// printable ASCII other than & < > " '), or end. Nearly all of any text is plain.
const char* skipPlain(const char* at, const char* end) {
  std::string_view rest(at, static_cast<size_t>(end - at));
  return at + base::scanTo<base::StopAlso::ControlOrNonAscii, '&', '<', '>', '"', '\''>(rest, 0);
}

// The reference for an ASCII byte that is not plain.
std::string_view escapeFor(unsigned char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&#34;";
    case '\'':
      return "&#39;";
    case '\t':
      return "&#x9;";
    case '\n':
      return "&#xA;";
    case '\r':
      return "&#xD;";
    default:
      return kReplacement;  // the other control characters
  }
}

}  // namespace

void appendEscaped(std::string& out, std::string_view text) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* copied = begin;  // everything before this is written
  const char* at = begin;
  while ((at = skipPlain(at, end)) != end) {
    auto c = static_cast<unsigned char>(*at);
    if (c >= 0x80) {
      // A well-formed character XML allows is copied with the plain bytes around it.
      size_t i = static_cast<size_t>(at - begin);
      const size_t start = i;
      char32_t cp = decodeUtf8(text, i);
      bool invalidByte = cp == 0xFFFD && i == start + 1;
      at = begin + i;
      if (!invalidByte && allowedInXml(cp)) continue;
      out.append(copied, static_cast<size_t>(begin + start - copied));
      out += kReplacement;
    } else {
      out.append(copied, static_cast<size_t>(at - copied));
      out += escapeFor(c);
      ++at;
    }
    copied = at;
  }
  out.append(copied, static_cast<size_t>(end - copied));
}

std::string escapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  appendEscaped(out, text);
  return out;
}

bool needsSpacePreserve(std::string_view text) {
  if (text.empty()) return false;
  // Nearly every text starts and ends with ASCII, which is decided by its first and last byte;
  // only a character beyond ASCII at either end needs decoding.
  auto first = static_cast<unsigned char>(text.front());
  auto last = static_cast<unsigned char>(text.back());
  auto asciiSpace = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  if (asciiSpace(first) || asciiSpace(last)) return true;
  if (first < 0x80 && last < 0x80) return false;
  return trimSpace(text).size() != text.size();
}

}  // namespace tavrin::docx
