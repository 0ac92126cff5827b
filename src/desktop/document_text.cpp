#include "desktop/document_text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include "support/strings.h"

namespace tavrin::desktop {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The five byte values Windows-1252 leaves undefined. iconv refuses them; they are read and
// written as the C1 controls of the same number (as browsers do), so that any file reopened in
// this encoding comes back byte for byte.
bool isCp1252Hole(unsigned value) {
  return value == 0x81 || value == 0x8D || value == 0x8F || value == 0x90 || value == 0x9D;
}

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts input to the end or to the first byte the conversion refuses; yields how much of
  // input was consumed (less than its size at a refused character).
  size_t convert(std::string_view input, std::string& out) {
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    while (inLeft > 0) {
      size_t used = out.size();
      out.resize(used + inLeft * 4 + 16);
      char* to = out.data() + used;
      size_t outLeft = out.size() - used;
      size_t rc = iconv(cd_, &in, &inLeft, &to, &outLeft);
      int err = errno;
      out.resize(out.size() - outLeft);
      if (rc != static_cast<size_t>(-1) || err == E2BIG) continue;
      break;  // EILSEQ (or EINVAL, an incomplete sequence at the end)
    }
    return input.size() - inLeft;
  }

 private:
  iconv_t cd_;
};

std::string decodeUtf8Text(std::string_view bytes, size_t& badBytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    // Most of a text is ASCII: a run of it goes over at once.
    size_t run = i;
    while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
    if (run > i) {
      out.append(bytes, i, run - i);
      i = run;
      continue;
    }
    size_t start = i;
    char32_t cp = decodeUtf8(bytes, i);
    // A real U+FFFD takes three bytes; one byte read as U+FFFD was not UTF-8.
    if (cp == 0xFFFD && i - start == 1) ++badBytes;
    appendUtf8(out, cp);
  }
  return out;
}

std::string decodeCp1252(std::string_view bytes) {
  std::string out;
  Converter conv("UTF-8", "WINDOWS-1252");
  if (!conv.ok()) {
    // No converter installed: Latin-1, which differs only in 0x80-0x9F.
    for (unsigned char c : bytes) appendUtf8(out, c);
    return out;
  }
  while (!bytes.empty()) {
    size_t used = conv.convert(bytes, out);
    bytes.remove_prefix(used);
    if (bytes.empty()) break;
    appendUtf8(out, static_cast<unsigned char>(bytes[0]));  // one of the undefined bytes
    bytes.remove_prefix(1);
  }
  return out;
}

size_t lineOf(std::string_view text, size_t offset) {
  size_t line = 1;
  for (size_t i = 0; i < offset; ++i) line += text[i] == '\n';
  return line;
}

Result<std::string> encodeCp1252(std::string_view text) {
  std::string out;
  Converter conv("WINDOWS-1252", "UTF-8");
  if (!conv.ok()) return fail("no converter for Windows-1252 on this system");
  size_t pos = 0;
  while (pos < text.size()) {
    pos += conv.convert(text.substr(pos), out);
    if (pos >= text.size()) break;
    size_t next = pos;
    char32_t cp = decodeUtf8(text, next);
    if (!isCp1252Hole(cp)) {
      std::string shown;
      appendUtf8(shown, cp);
      return fail("Windows-1252 has no “" + shown + "” (line " + std::to_string(lineOf(text, pos)) +
                  "); Save As writes UTF-8");
    }
    out += static_cast<char>(cp);
    pos = next;
  }
  return out;
}

}  // namespace

Result<TextEncoding> encodingFromName(std::string_view name) {
  std::string lower = asciiLower(trimSpace(name));
  if (lower == "utf-8" || lower == "utf8") return TextEncoding::Utf8;
  if (lower == "windows-1252" || lower == "cp1252") return TextEncoding::Windows1252;
  return fail("unknown encoding " + std::string(name));
}

std::string_view encodingName(TextEncoding encoding) {
  return encoding == TextEncoding::Windows1252 ? "windows-1252" : "utf-8";
}

std::string_view lineEndsName(LineEnds ends) { return ends == LineEnds::Crlf ? "crlf" : "lf"; }

EditorText decodeDocument(std::string_view bytes, TextEncoding encoding) {
  EditorText result;
  result.format.encoding = encoding;
  std::string decoded;
  if (encoding == TextEncoding::Utf8) {
    if (hasPrefix(bytes, kBom)) {
      result.format.bom = true;
      bytes.remove_prefix(kBom.size());
    }
    decoded = decodeUtf8Text(bytes, result.format.badBytes);
  } else {
    decoded = decodeCp1252(bytes);
  }
  size_t crlf = 0;
  // Every LF, those after a CR included.
  const size_t lf = static_cast<size_t>(std::count(decoded.begin(), decoded.end(), '\n'));
  result.text.reserve(decoded.size());
  std::string_view rest = decoded;
  for (size_t cr = rest.find('\r'); cr != std::string_view::npos; cr = rest.find('\r')) {
    const bool pair = cr + 1 < rest.size() && rest[cr + 1] == '\n';
    crlf += pair ? 1 : 0;
    result.text.append(rest.substr(0, pair ? cr : cr + 1));  // the LF after a CR is kept
    rest.remove_prefix(cr + 1);
  }
  result.text.append(rest);
  result.format.lineEnds = crlf > lf - crlf ? LineEnds::Crlf : LineEnds::Lf;
  return result;
}

Result<std::string> encodeDocument(std::string_view text, const DiskFormat& format) {
  std::string lines;
  if (format.lineEnds == LineEnds::Crlf) {
    lines.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) lines += '\r';
      lines += text[i];
    }
    text = lines;
  }
  if (format.encoding == TextEncoding::Windows1252) return encodeCp1252(text);
  std::string out;
  out.reserve(text.size() + kBom.size());
  if (format.bom && !hasPrefix(text, kBom)) out += kBom;
  out += text;
  return out;
}

}  // namespace tavrin::desktop
