#include "mcp/mcp_output.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "base/byte_scan.h"
#include "base/utf8.h"

namespace tavrin::engine {
namespace {

// How each ASCII byte is written: itself, or an escape of nlohmann's (quote, backslash,
// control characters) or of the program's (< > &). Forms are padded to eight bytes so that one
// fixed-size copy writes any of them. Bytes above 0x7F are looked at apart.
struct EscapeTable {
  unsigned char width[128] = {};
  char text[128][8] = {};
  constexpr EscapeTable() {
    for (int c = 0; c < 128; ++c) set(c, {static_cast<char>(c)});
    constexpr char kHex[] = "0123456789abcdef";
    for (int c = 0; c < 0x20; ++c) set(c, {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]});
    const std::pair<char, char> shortForms[] = {{'"', '"'},  {'\\', '\\'}, {'\b', 'b'}, {'\f', 'f'},
                                                {'\n', 'n'}, {'\r', 'r'},  {'\t', 't'}};
    for (auto [c, name] : shortForms) set(static_cast<unsigned char>(c), {'\\', name});
    set('<', {'\\', 'u', '0', '0', '3', 'c'});
    set('>', {'\\', 'u', '0', '0', '3', 'e'});
    set('&', {'\\', 'u', '0', '0', '2', '6'});
  }
  constexpr void set(unsigned char c, std::initializer_list<char> form) {
    width[c] = static_cast<unsigned char>(form.size());
    int k = 0;
    for (char f : form) text[c][k++] = f;
  }
};
constexpr EscapeTable kEscape;

// Bits set for the bytes of p[0, 16) that do not stand for themselves: control characters,
// quote, backslash, < > & and every byte above 0x7F.
unsigned specialBytes(const unsigned char* p) {
  return base::stopMask16<base::StopAlso::ControlOrNonAscii, '"', '\\', '<', '>', '&'>(
      reinterpret_cast<const char*>(p));
}
bool allAscii(const unsigned char* p) {
  return base::stopMask16<base::StopAlso::NonAscii>(reinterpret_cast<const char*>(p)) == 0;
}

// Writes s[i, end) escaped at w and returns the end of what was written, or null when the text
// is not valid UTF-8; w has room for six bytes per byte and eight more. A multi-byte character that
// starts before end is taken whole, so i may pass end.
char* escapeBlock(std::string_view s, size_t& i, size_t end, char* w) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  while (i < end) {
    // Sixteen bytes at a time. Plain ones are stored at once. ASCII with escapes among it (an
    // HTML page has a tag every few bytes) goes byte by byte through the table without a
    // branch per byte, which costs less than stopping at each escape. Only a group with bytes
    // above 0x7F takes the careful way below from its first special byte.
    if (i + 16 <= end) {
      unsigned mask = specialBytes(p + i);
      std::memcpy(w, p + i, 16);
      if (mask == 0) {
        w += 16;
        i += 16;
        continue;
      }
      if (allAscii(p + i)) {
        for (size_t k = 0; k < 16; ++k) {
          unsigned char c = p[i + k];
          std::memcpy(w, kEscape.text[c], 8);
          w += kEscape.width[c];
        }
        i += 16;
        continue;
      }
      size_t plain = static_cast<size_t>(__builtin_ctz(mask));
      w += plain;
      i += plain;
    }
    unsigned char c = p[i];
    if (c < 0x80) {
      std::memcpy(w, kEscape.text[c], 8);
      w += kEscape.width[c];
      ++i;
      continue;
    }
    size_t bad = 0;
    size_t len = base::utf8SequenceAt(s, i, bad);
    if (len == 0) return nullptr;
    if (len == 3 && c == 0xE2 && p[i + 1] == 0x80 && (p[i + 2] == 0xA8 || p[i + 2] == 0xA9)) {
      std::memcpy(w, p[i + 2] == 0xA8 ? "\\u2028" : "\\u2029", 6);
      w += 6;
    } else {
      std::memcpy(w, p + i, len);
      w += len;
    }
    i += len;
  }
  return w;
}

}  // namespace

void appendJsonString(std::string& out, std::string_view s) {
  // Written straight into the line, a block at a time: room for the worst case of a block
  // (six bytes for each, and the padding of the last form) is asked for, and only what was
  // written is kept.
  constexpr size_t kBlock = 4096;
  const size_t start = out.size();
  out += '"';
  for (size_t i = 0; i < s.size();) {
    size_t end = std::min(s.size(), i + kBlock);
    size_t base = out.size();
    bool ok = true;
    out.resize_and_overwrite(base + (end - i) * 6 + 8, [&](char* buf, size_t) {
      char* w = escapeBlock(s, i, end, buf + base);
      ok = w != nullptr;
      return ok ? static_cast<size_t>(w - buf) : base;
    });
    if (!ok) {
      out.resize(start);
      out += jsonCompact(Json(std::string(s)));
      return;
    }
  }
  out += '"';
}

std::string toolResultLine(std::string_view id, std::string_view text, bool isError) {
  std::string line;
  // Most texts are HTML, whose angle brackets take six bytes each on the wire.
  line.reserve(id.size() + text.size() * 2 + 128);
  line += "{\"id\":";
  line += id;
  line += R"(,"jsonrpc":"2.0","result":{"content":[{"text":)";
  appendJsonString(line, text);
  line += R"(,"type":"text"}],"isError":)";
  line += isError ? "true}}\n" : "false}}\n";
  return line;
}

// Recursive over the value, which is always one the server built itself (tool results, the
// tool list), never a shape that input controls.
void appendCompactJson(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      appendJsonString(out, value.get_ref<const std::string&>());
      return;
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        appendJsonString(out, key);
        out += ':';
        appendCompactJson(out, member);
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& item : value) {
        if (!first) out += ',';
        first = false;
        appendCompactJson(out, item);
      }
      out += ']';
      return;
    }
    default:
      out += jsonCompact(value);
  }
}

}  // namespace tavrin::engine
