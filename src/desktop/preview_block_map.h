// Where the preview's top-level blocks come from in the text, so that the page can keep the
// editor and the preview at the same place by source lines rather than by proportion.
//
// Each entry is one top-level block of the Markdown text: the end of its markup in the preview's
// HTML (in UTF-16 code units, the units of the page's strings) and the line it starts on (from 0).
// The service keeps the map of the last preview and, like the HTML, answers only its change: the
// entries that differ, and the shift of the ones after them (their ends move as the HTML did,
// their lines by lineShift).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "markdown/markdown.h"
#include "support/json.h"

namespace tavrin::desktop {

// Entries [from, from + removed) give way to ends/lines; those after move by lineShift lines.
struct BlockMapChange {
  size_t from = 0;
  size_t removed = 0;
  std::vector<size_t> ends;
  std::vector<size_t> lines;
  int64_t lineShift = 0;
};

OrderedJson toJson(const BlockMapChange& change);

// Line breaks as the parser and the editor count them: LF, CR LF and a lone CR each end a line.
size_t countLineBreaks(std::string_view text);

class BlockMap {
 public:
  // How a new preview differs from the last: the bytes its HTML has in common with the last one
  // at the start and at the end, and the change in the HTML's units and the text's lines.
  struct Shift {
    size_t head = 0;
    size_t tail = 0;
    int64_t units = 0;
    int64_t lines = 0;
  };
  // Takes the spans of a new render of the preview, whose HTML is `html` with the rendered
  // fragment starting at byte `fragmentAt`, and yields the change of the map against the last
  // one (the whole map when there was none).
  BlockMapChange update(std::string_view html, size_t fragmentAt,
                        const std::vector<markdown::BlockSpan>& spans, const Shift& shift);
  // Forgets the map: the next update answers all of it.
  void clear();
  bool empty() const { return entries_.empty(); }

  // One block: the end of its markup in the preview's HTML, in bytes and in units, and its line.
  struct Entry {
    size_t byteEnd = 0;
    size_t unitEnd = 0;
    size_t line = 0;
    bool operator==(const Entry&) const = default;
  };
  const std::vector<Entry>& entries() const { return entries_; }

  // Takes a render of a part of the text instead of the whole: entries [from, from + removed)
  // give way to `fresh`, whose ends are counted in the new HTML, and the entries after them move
  // by `bytes` bytes, shift.units units and shift.lines lines. Answers the change, less the fresh
  // entries at either end that equal the ones they replace.
  BlockMapChange splice(size_t from, size_t removed, const std::vector<Entry>& fresh, int64_t bytes,
                        const Shift& shift);

 private:
  std::vector<Entry> entries_;
  size_t bytes_ = 0;  // of the HTML the map belongs to
};

}  // namespace tavrin::desktop
