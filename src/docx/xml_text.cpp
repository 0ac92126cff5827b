#include "docx/xml_text.h"

#include "support/strings.h"

namespace tavrin::docx {
namespace {

bool allowedInXml(char32_t cp) {
  if (cp < 0x20) return cp == 0x9 || cp == 0xA || cp == 0xD;
  if (cp < 0xD800) return true;
  if (cp < 0xE000) return false;  // surrogates
  return cp != 0xFFFE && cp != 0xFFFF && cp <= 0x10FFFF;
}

// Bytes that stand for themselves in XML text: printable ASCII other than & < > " '.
struct PlainBytes {
  bool table[256] = {};
  constexpr PlainBytes() {
    for (int c = 0x20; c < 0x80; ++c) table[c] = true;
    for (unsigned char c : {'&', '<', '>', '"', '\''}) table[c] = false;
  }
};
constexpr PlainBytes kPlain;

}  // namespace

void appendEscaped(std::string& out, std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    // Runs of plain bytes, nearly all of any text, are copied in one piece.
    size_t plain = i;
    while (i < text.size() && kPlain.table[static_cast<unsigned char>(text[i])]) ++i;
    out.append(text.data() + plain, i - plain);
    if (i == text.size()) break;
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&#34;";
          break;
        case '\'':
          out += "&#39;";
          break;
        case '\t':
          out += "&#x9;";
          break;
        case '\n':
          out += "&#xA;";
          break;
        case '\r':
          out += "&#xD;";
          break;
        default:
          if (c < 0x20) {
            out += "\xEF\xBF\xBD";
          } else {
            out += static_cast<char>(c);
          }
      }
      continue;
    }
    size_t start = i;
    char32_t cp = decodeUtf8(text, i);
    bool invalidByte = cp == 0xFFFD && i == start + 1;
    if (invalidByte || !allowedInXml(cp)) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(start, i - start));
    }
  }
}

std::string escapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  appendEscaped(out, text);
  return out;
}

bool needsSpacePreserve(std::string_view text) { return trimSpace(text).size() != text.size(); }

}  // namespace tavrin::docx
