/*
 * Keeps a table of block ends and start lines in step with the preview's HTML and reports each
 * step as one replaced run of entries plus a line shift. update compares a whole render with the
 * stored entries from both ends; splice does the same for a part rendered alone. Both bring
 * entries_ and bytes_ to the new HTML before returning, so each change builds on the one before it
 * and they have to be applied in order.
 */
#include "desktop/preview_block_map.h"

#include <algorithm>
#include <cstring>

#include "desktop/service_preview.h"

namespace tavrin::desktop {

OrderedJson toJson(const BlockMapChange& change) {
  OrderedJson j = OrderedJson::object();
  j["from"] = change.from;
  j["removed"] = change.removed;
  j["ends"] = change.ends;
  j["lines"] = change.lines;
  j["lineShift"] = change.lineShift;
  return j;
}

// For "a\r\nb\rc\n" the answer is 3: the first CR is left to its LF, the second counts itself, and
// the last LF is counted in the stretch after it.
size_t countLineBreaks(std::string_view text) {
  size_t breaks = 0;
  const char* at = text.data();
  const char* end = at + text.size();
  while (at < end) {
    const char* cr = static_cast<const char*>(std::memchr(at, '\r', static_cast<size_t>(end - at)));
    const char* stop = cr == nullptr ? end : cr;
    breaks += static_cast<size_t>(std::count(at, stop, '\n'));
    if (cr == nullptr) break;
    // CR LF counts once, with its LF; a lone CR counts on its own.
    if (cr + 1 == end || cr[1] != '\n') ++breaks;
    at = cr + 1;
  }
  return breaks;
}

void BlockMap::clear() {
  entries_.clear();
  bytes_ = 0;
}

BlockMapChange BlockMap::update(std::string_view html, size_t fragmentAt,
                                const std::vector<markdown::BlockSpan>& spans, const Shift& shift) {
  // An empty map has nothing to keep, so every span is reported, with from and removed both 0.
  const bool fresh = entries_.empty();
  const size_t head = fresh ? 0 : shift.head;
  const size_t tail = fresh ? 0 : shift.tail;
  const auto byteShift = static_cast<int64_t>(html.size()) - static_cast<int64_t>(bytes_);
  const size_t oldCount = entries_.size();
  const size_t newCount = spans.size();
  // Spans count from the fragment's start, entries from the start of the HTML: with fragmentAt 40,
  // a span ending at 25 ends at byte 65. The clamp keeps the slices below inside html.
  auto endOf = [&](size_t k) { return std::min(html.size(), fragmentAt + spans[k].htmlEnd); };
  // Blocks before the change keep their entries: the same end and line, and nothing before that
  // end changed, so the end is as many units in as before.
  size_t keep = 0;
  while (keep < oldCount && keep < newCount) {
    const Entry& old = entries_[keep];
    size_t end = endOf(keep);
    if (end > head || old.byteEnd != end || old.line != spans[keep].line) break;
    ++keep;
  }
  // Blocks after the change keep theirs, moved: nothing after their ends changed.
  size_t same = 0;
  // Subtracting keep stops a block from being counted at both ends, as could happen among equal
  // neighbours.
  while (same < oldCount - keep && same < newCount - keep) {
    const Entry& old = entries_[oldCount - 1 - same];
    size_t k = newCount - 1 - same;
    auto end = static_cast<int64_t>(endOf(k));
    // The end must lie in the common tail or at its start: with 100 bytes of HTML and a tail of
    // 30, an end at 70 passes and one at 69 stops the run.
    if (static_cast<size_t>(end) + tail < html.size() ||
        static_cast<int64_t>(old.byteEnd) + byteShift != end ||
        static_cast<int64_t>(old.line) + shift.lines != static_cast<int64_t>(spans[k].line))
      break;
    ++same;
  }
  BlockMapChange change;
  change.from = keep;
  // With 10 old entries, 11 new spans, keep 4 and same 5, one old entry gives way to two.
  change.removed = oldCount - keep - same;
  change.lineShift = shift.lines;
  std::vector<Entry> next;
  next.reserve(newCount);
  next.insert(next.end(), entries_.begin(), entries_.begin() + static_cast<ptrdiff_t>(keep));
  // The ends of the blocks between are counted in units on from the last kept one.
  size_t byte = keep > 0 ? entries_[keep - 1].byteEnd : 0;
  size_t unit = keep > 0 ? entries_[keep - 1].unitEnd : 0;
  for (size_t k = keep; k < newCount - same; ++k) {
    // An end before the previous one would make the slice length wrap around; max turns it into an
    // empty slice that adds no units.
    size_t end = std::max(byte, endOf(k));
    unit += utf16Length(html.substr(byte, end - byte));
    byte = end;
    next.push_back({end, unit, spans[k].line});
    change.ends.push_back(unit);
    change.lines.push_back(spans[k].line);
  }
  // entries_ must still be the old map here, which is why the new one is built apart in next.
  for (size_t k = oldCount - same; k < oldCount; ++k) {
    const Entry& e = entries_[k];
    next.push_back({static_cast<size_t>(static_cast<int64_t>(e.byteEnd) + byteShift),
                    static_cast<size_t>(static_cast<int64_t>(e.unitEnd) + shift.units),
                    static_cast<size_t>(static_cast<int64_t>(e.line) + shift.lines)});
  }
  entries_ = std::move(next);
  // The next update derives its byte shift from this size.
  bytes_ = html.size();
  return change;
}

// from + removed must not exceed the number of entries. Of the shift only units and lines are
// read.
BlockMapChange BlockMap::splice(size_t from, size_t removed, const std::vector<Entry>& fresh,
                                int64_t bytes, const Shift& shift) {
  auto moved = [&](const Entry& e) {
    return Entry{static_cast<size_t>(static_cast<int64_t>(e.byteEnd) + bytes),
                 static_cast<size_t>(static_cast<int64_t>(e.unitEnd) + shift.units),
                 static_cast<size_t>(static_cast<int64_t>(e.line) + shift.lines)};
  };
  size_t first = 0;
  while (first < fresh.size() && first < removed && fresh[first] == entries_[from + first]) ++first;
  // Old entries at this end are compared as they will be after the move. With from 4, removed 3
  // and three fresh entries of which only the middle one differs, the change becomes from 5,
  // removed 1.
  size_t last = fresh.size();
  size_t oldLast = from + removed;
  while (last > first && oldLast > from + first &&
         fresh[last - 1] == moved(entries_[oldLast - 1])) {
    --last;
    --oldLast;
  }
  BlockMapChange change;
  change.from = from + first;
  change.removed = oldLast - change.from;
  change.lineShift = shift.lines;
  for (size_t k = first; k < last; ++k) {
    change.ends.push_back(fresh[k].unitEnd);
    change.lines.push_back(fresh[k].line);
  }
  // The entries after the part move in place; the part's own are replaced.
  const auto at = entries_.begin() + static_cast<ptrdiff_t>(from);
  // This runs before the insert or erase, while at + removed still points to the first entry after
  // the part.
  for (auto e = at + static_cast<ptrdiff_t>(removed); e != entries_.end(); ++e) *e = moved(*e);
  // In both branches the copy comes first, because insert and erase may leave at invalid.
  if (fresh.size() >= removed) {
    std::copy(fresh.begin(), fresh.begin() + static_cast<ptrdiff_t>(removed), at);
    entries_.insert(at + static_cast<ptrdiff_t>(removed),
                    fresh.begin() + static_cast<ptrdiff_t>(removed), fresh.end());
  } else {
    std::copy(fresh.begin(), fresh.end(), at);
    entries_.erase(at + static_cast<ptrdiff_t>(fresh.size()), at + static_cast<ptrdiff_t>(removed));
  }
  bytes_ = static_cast<size_t>(static_cast<int64_t>(bytes_) + bytes);
  return change;
}

}  // namespace tavrin::desktop
