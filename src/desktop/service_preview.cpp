#include "desktop/service_preview.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/export.h"
#include "markdown/markdown.h"

namespace tavrin::desktop {
namespace {

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Bytes of the character that starts with `lead` (1 for a stray byte, which then counts alone).
size_t sequenceLength(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

bool isAscii(std::string_view bytes) {
  uint64_t high = 0;
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    high |= word;
  }
  for (; i < bytes.size(); ++i) high |= static_cast<unsigned char>(bytes[i]);
  return (high & 0x8080808080808080ULL) == 0;
}

// Long common runs are compared a block at a time; the last block byte by byte.
size_t commonPrefix(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  constexpr size_t kBlock = 4096;
  size_t i = 0;
  while (i + kBlock <= n && std::memcmp(a.data() + i, b.data() + i, kBlock) == 0) i += kBlock;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

size_t commonSuffix(std::string_view a, std::string_view b, size_t limit) {
  const char* ea = a.data() + a.size();
  const char* eb = b.data() + b.size();
  constexpr size_t kBlock = 4096;
  size_t i = 0;
  while (i + kBlock <= limit && std::memcmp(ea - i - kBlock, eb - i - kBlock, kBlock) == 0)
    i += kBlock;
  while (i < limit && ea[-1 - static_cast<ptrdiff_t>(i)] == eb[-1 - static_cast<ptrdiff_t>(i)]) ++i;
  return i;
}

}  // namespace

// The wrapper around the fragment is the same for every text, so where the fragment starts is
// learnt once from a text whose fragment is known.
size_t previewFragmentOffset() {
  static const size_t offset = [] {
    markdown::BlockSpanRecorder own;  // a render of the caller's may be listing its spans
    auto probe = engine::PreviewHTML("x");
    size_t at = probe ? probe->find(markdown::markdownToHtml("x")) : std::string::npos;
    // Units are counted from bytes before the fragment only while the wrapper is ASCII.
    if (at != std::string::npos && utf16Length(probe->substr(0, at)) != at) at = std::string::npos;
    return at;
  }();
  return offset;
}

std::vector<size_t> lineOffsets(std::string_view text,
                                const std::vector<markdown::BlockSpan>& spans) {
  std::vector<size_t> offsets;
  offsets.reserve(spans.size());
  size_t line = 0;
  size_t at = 0;
  // Line breaks as countLineBreaks counts them: LF, CR LF and a lone CR; most texts have no CR.
  const bool crs = text.find('\r') != std::string_view::npos;
  for (const markdown::BlockSpan& span : spans) {
    while (line < span.line && at < text.size()) {
      size_t end = crs ? text.find_first_of("\r\n", at) : text.find('\n', at);
      if (end == std::string_view::npos) {
        at = text.size();
        break;
      }
      at = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
      ++line;
    }
    offsets.push_back(at);
  }
  return offsets;
}

OrderedJson toJson(PreviewDelta d) {
  OrderedJson j = OrderedJson::object();
  j["ok"] = d.ok;
  j["error"] = d.error;
  j["stale"] = d.stale;
  j["revision"] = d.revision;
  j["from"] = d.from;
  j["removed"] = d.removed;
  j["value"] = std::move(d.value);
  j["map"] = d.map ? toJson(*d.map) : OrderedJson();
  if (d.balanced) j["balanced"] = true;
  return j;
}

size_t utf16Length(std::string_view utf8) {
  size_t units = 0;
  for (char c : utf8) {
    auto b = static_cast<unsigned char>(c);
    if ((b & 0xC0) != 0x80) units += b >= 0xF0 ? 2 : 1;
  }
  return units;
}

std::optional<size_t> byteOffsetOfUnits(std::string_view utf8, size_t units) {
  size_t i = 0;
  size_t seen = 0;
  // Runs of ASCII, most of a Markdown text, are a unit a byte: they are passed over a block at a
  // time, so an edit near the end of a long text is found in a few milliseconds or less.
  constexpr size_t kBlock = 64;
  while (seen + kBlock <= units && i + kBlock <= utf8.size() && isAscii(utf8.substr(i, kBlock))) {
    seen += kBlock;
    i += kBlock;
  }
  while (seen < units && i < utf8.size()) {
    size_t len = sequenceLength(static_cast<unsigned char>(utf8[i]));
    size_t width = len == 4 ? 2 : 1;
    if (seen + width > units) return std::nullopt;  // between the halves of one character
    seen += width;
    i = std::min(utf8.size(), i + len);
  }
  if (seen != units) return std::nullopt;
  return i;
}

CommonEnds commonEnds(std::string_view before, std::string_view after) {
  size_t head = commonPrefix(before, after);
  // A cut inside a character would split it between kept and sent text.
  auto cutsCharacter = [&](size_t at) {
    return (at < before.size() && isContinuation(before[at])) ||
           (at < after.size() && isContinuation(after[at]));
  };
  while (head > 0 && cutsCharacter(head)) --head;
  size_t limit = std::min(before.size(), after.size()) - head;
  size_t tail = commonSuffix(before, after, limit);
  while (tail > 0 && isContinuation(before[before.size() - tail])) --tail;
  return {head, tail};
}

std::optional<CommonEnds> commonEndsAround(std::string_view before, size_t from, size_t to,
                                           std::string_view part) {
  const size_t afterSize = before.size() - (to - from) + part.size();
  // Bytes before `from` are the same in both; the first difference lies within the part.
  size_t head = from + commonPrefix(before.substr(from), part);
  if (head >= from + part.size()) return std::nullopt;
  auto afterAt = [&](size_t at) {
    return at < from                 ? before[at]
           : at < from + part.size() ? part[at - from]
                                     : before[at + (to - from) - part.size()];
  };
  auto cutsCharacter = [&](size_t at) {
    return (at < before.size() && isContinuation(before[at])) ||
           (at < afterSize && isContinuation(afterAt(at)));
  };
  while (head > 0 && cutsCharacter(head)) --head;
  const size_t limit = std::min(before.size(), afterSize) - head;
  const size_t same = before.size() - to;  // the bytes after the part are the same in both
  size_t tail = limit;
  if (limit > same) {
    // Going back from the bytes after the part, the part's own bytes meet before[0, to).
    size_t room = std::min(limit - same, part.size());
    size_t back = commonSuffix(before.substr(0, to), part, room);
    if (back == part.size() && room < limit - same) return std::nullopt;
    tail = same + back;
  }
  while (tail > 0 && isContinuation(before[before.size() - tail])) --tail;
  return CommonEnds{head, tail};
}

TextEdit changedSpan(std::string_view before, std::string_view after) {
  return changedSpan(before, after, commonEnds(before, after));
}

TextEdit changedSpan(std::string_view before, std::string_view after, const CommonEnds& same) {
  auto [head, tail] = same;
  TextEdit edit;
  edit.from = utf16Length(after.substr(0, head));
  edit.removed = utf16Length(before.substr(head, before.size() - tail - head));
  edit.inserted = std::string(after.substr(head, after.size() - tail - head));
  return edit;
}

PreviewDelta PreviewSession::Edit(uint64_t base, const TextEdit& edit, bool colourCode) {
  std::lock_guard lock(mu_);
  PreviewDelta out;
  if (base != 0 && base != revision_) {
    out.stale = true;
    out.error = "preview revision " + std::to_string(base) + " is not the current one";
    return out;
  }
  // A primed text is edited as kept, but its HTML is all new.
  const bool fresh = base == 0 || primed_;
  std::string_view text = base == 0 ? std::string_view() : text_;
  std::string_view html = fresh ? std::string_view() : html_;
  auto start = byteOffsetOfUnits(text, edit.from);
  auto length = start ? byteOffsetOfUnits(text.substr(*start), edit.removed) : std::nullopt;
  if (!length) {
    // The page's idea of the text is another one; it sends the whole text next.
    out.stale = true;
    out.error = "preview edit outside the text";
    return out;
  }
  if (!fresh && editPart(*start, *length, edit.inserted, colourCode, out)) {
    ++renders_.part;
    ++revision_;
    out.ok = true;
    out.revision = revision_;
    return out;
  }
  std::string next;
  next.reserve(text.size() - *length + edit.inserted.size());
  next.append(text.substr(0, *start)).append(edit.inserted).append(text.substr(*start + *length));
  markdown::BlockSpanRecorder spans;
  auto rendered = engine::PreviewHTML(next, colourCode);
  if (!rendered) {
    out.error = rendered.error().message();
    return out;
  }
  const CommonEnds same = commonEnds(html, *rendered);
  TextEdit change = changedSpan(html, *rendered, same);
  const size_t breaks = countLineBreaks(next);
  if (fresh) map_.clear();
  const size_t fragmentAt = previewFragmentOffset();
  if (fragmentAt != std::string::npos && fragmentAt + spans.outputSize <= rendered->size() &&
      (!spans.spans.empty() || next.empty())) {
    BlockMap::Shift shift{
        .head = same.head,
        .tail = same.tail,
        .units = static_cast<int64_t>(utf16Length(change.inserted)) -
                 static_cast<int64_t>(change.removed),
        .lines = static_cast<int64_t>(breaks) - static_cast<int64_t>(fresh ? 0 : lineBreaks_)};
    out.map = map_.update(*rendered, fragmentAt, spans.spans, shift);
    out.balanced = !spans.rawHtml;
  } else {
    map_.clear();
  }
  ++renders_.whole;
  origins_.clear();
  if (!map_.empty()) origins_ = originsOf(spans, next, 0);
  colourCode_ = colourCode;
  references_ = spans.references;
  expansionBound_ = spans.expansionRefused ? SIZE_MAX : spans.expansionUsed;
  // Revisions only grow, so an edit of a revision given up before never applies again.
  ++revision_;
  text_ = std::move(next);
  html_ = std::move(*rendered);
  primed_ = false;
  lineBreaks_ = breaks;
  out.ok = true;
  out.revision = revision_;
  out.from = change.from;
  out.removed = change.removed;
  out.value = std::move(change.inserted);
  return out;
}

std::vector<PreviewSession::BlockOrigin> PreviewSession::originsOf(
    const markdown::BlockSpanRecorder& spans, std::string_view text, size_t at) {
  const std::vector<size_t> starts = lineOffsets(text, spans.spans);
  std::vector<BlockOrigin> origins(starts.size());
  for (size_t k = 0; k < starts.size(); ++k) {
    origins[k].textStart = at + starts[k];
    origins[k].openQuotes = k < spans.openQuotes.size() ? spans.openQuotes[k] : 0;
  }
  // Each unclosed line belongs to the last block starting on or before it.
  size_t k = 0;
  for (size_t line : spans.unclosedLines) {
    while (k + 1 < spans.spans.size() && spans.spans[k + 1].line <= line) ++k;
    if (k < origins.size()) origins[k].unclosed = true;
  }
  return origins;
}

uint64_t PreviewSession::Prime(std::string text) {
  std::lock_guard lock(mu_);
  ++revision_;
  text_ = std::move(text);
  html_.clear();
  html_.shrink_to_fit();
  map_.clear();
  origins_.clear();
  lineBreaks_ = 0;
  references_.reset();
  expansionBound_ = SIZE_MAX;
  primed_ = true;
  return revision_;
}

std::optional<std::string> PreviewSession::TextOf(uint64_t revision) {
  std::lock_guard lock(mu_);
  if (revision == 0 || revision != revision_) return std::nullopt;
  return text_;
}

PreviewSession::Renders PreviewSession::renders() {
  std::lock_guard lock(mu_);
  return renders_;
}

}  // namespace tavrin::desktop
