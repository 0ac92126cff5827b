// An edit of a long document renders only the top-level blocks around it: from a block or more
// before the edited one (a line can join the paragraph before it, underline it as a heading or
// make it a table's header) to a few blocks after it. The part's render is taken only when it is
// shown to be what the whole render would give:
//  - at its start, its first block renders as that block did before, so the text before it
//    parsed as it did;
//  - at its end, a block that is not its last starts on the line where an old block started,
//    moved by the edit's lines, with the text from there on unchanged, the same smart quotes open
//    before it and the same markup: from there on the parse goes as before, and the old HTML is
//    kept, moved.
// Otherwise the part grows, a few times, then the whole text is rendered. A fence, comment or
// HTML block opens only where its end comes later, so a line above the edit that found no end may
// find it in the edit: the part starts above the first such line, and a part with such a line
// of its own above its end block runs on to the end of the text. Link reference definitions
// belong to the whole document: the part's render is given the whole text's, and an edit of a
// part that may define one renders the whole text.
#include <algorithm>

#include "desktop/service_preview.h"
#include "engine/export.h"
#include "markdown/blocks.h"
#include "markdown/inlines.h"
#include "markdown/markdown.h"

namespace tavrin::desktop {
namespace {

// Blocks rendered before and after the edited ones; each failed try doubles the first and
// quadruples the second, and the last try renders on to the end of the text.
constexpr size_t kBlocksBefore = 1;
constexpr size_t kBlocksAfter = 4;
constexpr int kTries = 5;

}  // namespace

bool PreviewSession::editPart(size_t start, size_t length, std::string_view inserted,
                              bool colourCode, PreviewDelta& out) {
  const std::vector<BlockMap::Entry>& old = map_.entries();
  const size_t count = old.size();
  const size_t fragmentAt = previewFragmentOffset();
  if (count == 0 || origins_.size() != count || colourCode != colourCode_ ||
      expansionBound_ == SIZE_MAX || fragmentAt == std::string::npos)
    return false;
  const size_t editEnd = start + length;
  const auto byteShift = static_cast<int64_t>(inserted.size()) - static_cast<int64_t>(length);
  // The number of blocks that start at or before a text position.
  auto startingBy = [&](size_t at) {
    return static_cast<size_t>(
        std::partition_point(origins_.begin(), origins_.end(),
                             [&](const BlockOrigin& o) { return o.textStart <= at; }) -
        origins_.begin());
  };
  size_t upToEdit = startingBy(start);  // the edited block is the last of these
  // A line before the edit that found no end of its block may find one in the edit: the part
  // starts before it too.
  for (size_t k = 0; k + 1 < upToEdit; ++k) {
    if (origins_[k].unclosed) {
      upToEdit = k + 1;
      break;
    }
  }
  const size_t afterEdit = startingBy(editEnd);  // the first block whose text is unchanged

  for (int attempt = 0; attempt < kTries; ++attempt) {
    const size_t before = kBlocksBefore << std::min(attempt, 3);
    const size_t after = kBlocksAfter << (2 * attempt);
    // Old blocks [first, stop) are rendered again; the part starts at the text's start when
    // there are not enough blocks before the edit.
    const size_t first = upToEdit > before ? upToEdit - 1 - before : 0;
    const bool toEnd = attempt + 1 == kTries || afterEdit + after >= count;
    const size_t stop = toEnd ? count : afterEdit + after;
    const size_t textFrom = first == 0 ? 0 : origins_[first].textStart;
    const size_t textTo = toEnd ? text_.size() : origins_[stop].textStart;
    std::string part;
    part.reserve(textTo - textFrom + inserted.size());
    part.append(text_, textFrom, start - textFrom).append(inserted);
    part.append(text_, editEnd, textTo - editEnd);
    // A definition added or taken away may change links anywhere; the others are the whole
    // text's, given to the part's render.
    if (markdown::mayDefineReferences(part) ||
        markdown::mayDefineReferences(std::string_view(text_).substr(textFrom, textTo - textFrom)))
      return false;

    markdown::BlockSpanRecorder spans;
    spans.openQuotesAtStart = first == 0 ? 0 : origins_[first - 1].openQuotes;
    spans.documentReferences = references_;
    auto rendered = engine::CopyHTML(part, colourCode);
    if (!rendered) return false;
    // Reference links take bytes of a budget counted over the whole text. While all of them
    // together take less than the least budget a text has, none goes unexpanded in the whole
    // render or in the part's, so the part's links come out as in the whole render. The bound
    // counts the part's links again on each edit; a whole render counts afresh.
    const size_t expansionBound = expansionBound_ + spans.expansionUsed;
    if (spans.expansionRefused || expansionBound > markdown::ExpansionBudget::kFloor) return false;
    const std::vector<markdown::BlockSpan>& blocks = spans.spans;
    // No blocks at all, or output that had to be repaired (which lists none): the whole render
    // answers those.
    if (blocks.empty() || spans.openQuotes.size() != blocks.size()) {
      if (toEnd) return false;
      continue;
    }
    const size_t firstLine = first == 0 ? 0 : old[first].line;
    if (first > 0) {
      // Old block `first` is its markup after the blank line that separates it from the one
      // before.
      const size_t oldFrom = old[first - 1].byteEnd + 1;
      if (blocks[0].line != 0 || html_[oldFrom - 1] != '\n' ||
          spans.openQuotes[0] != origins_[first].openQuotes ||
          std::string_view(html_).substr(oldFrom, old[first].byteEnd - oldFrom) !=
              std::string_view(*rendered).substr(0, blocks[0].htmlEnd))
        continue;
    }
    const std::vector<size_t> starts = lineOffsets(part, blocks);
    const auto lineShift = static_cast<int64_t>(countLineBreaks(part)) -
                           static_cast<int64_t>(countLineBreaks(
                               std::string_view(text_).substr(textFrom, textTo - textFrom)));

    // Blocks [0, keep) of the part are taken; old blocks from `resume` on are kept.
    size_t keep = blocks.size();
    size_t resume = count;
    if (toEnd) {
      if (blocks.back().htmlEnd != rendered->size()) return false;
    } else {
      bool found = false;
      for (size_t k = 1; k + 1 < blocks.size() && !found; ++k) {
        const auto oldLine = static_cast<int64_t>(firstLine + blocks[k].line) - lineShift;
        auto at = std::lower_bound(old.begin() + static_cast<ptrdiff_t>(afterEdit),
                                   old.begin() + static_cast<ptrdiff_t>(stop), oldLine,
                                   [](const BlockMap::Entry& e, int64_t line) {
                                     return static_cast<int64_t>(e.line) < line;
                                   });
        if (at == old.begin() + static_cast<ptrdiff_t>(stop) ||
            static_cast<int64_t>(at->line) != oldLine)
          continue;
        const auto j = static_cast<size_t>(at - old.begin());
        if (j == 0 || static_cast<int64_t>(origins_[j].textStart) + byteShift !=
                          static_cast<int64_t>(textFrom + starts[k]))
          continue;
        // A line before this block that found no end in the part may find one after it.
        if (!spans.unclosedLines.empty() && spans.unclosedLines.front() < blocks[k].line) break;
        if (spans.openQuotes[k - 1] != origins_[j - 1].openQuotes ||
            spans.openQuotes[k] != origins_[j].openQuotes)
          continue;
        const size_t oldFrom = old[j - 1].byteEnd;
        const size_t newFrom = blocks[k - 1].htmlEnd;
        if (std::string_view(html_).substr(oldFrom, old[j].byteEnd - oldFrom) !=
            std::string_view(*rendered).substr(newFrom, blocks[k].htmlEnd - newFrom))
          continue;
        keep = k;
        resume = j;
        found = true;
      }
      if (!found) continue;
    }

    // The new markup of blocks [first, resume): the part's blocks [0, keep), after the blank
    // line that separates them from the blocks before.
    const size_t htmlFrom = first == 0 ? fragmentAt : old[first - 1].byteEnd;
    const size_t htmlTo = old[resume - 1].byteEnd;
    std::string markup;
    markup.reserve(blocks[keep - 1].htmlEnd + 1);
    if (first > 0) markup += '\n';
    const size_t lead = markup.size();
    markup.append(*rendered, 0, blocks[keep - 1].htmlEnd);
    const size_t unitFrom = first == 0 ? fragmentAt : old[first - 1].unitEnd;

    std::vector<BlockMap::Entry> fresh;
    fresh.reserve(keep);
    std::vector<BlockOrigin> freshOrigins = originsOf(spans, part, textFrom);
    freshOrigins.resize(keep);
    size_t unit = unitFrom;
    size_t byte = 0;  // each block's markup starts with the blank line before it
    for (size_t k = 0; k < keep; ++k) {
      const size_t end = lead + blocks[k].htmlEnd;
      unit += utf16Length(std::string_view(markup).substr(byte, end - byte));
      byte = end;
      fresh.push_back({htmlFrom + end, unit, firstLine + blocks[k].line});
    }
    const auto unitShift = static_cast<int64_t>(unit - unitFrom) -
                           static_cast<int64_t>(old[resume - 1].unitEnd - unitFrom);

    // The change of the page's HTML, and only then the change of what is kept.
    std::optional<CommonEnds> same = commonEndsAround(html_, htmlFrom, htmlTo, markup);
    std::string nextHtml;
    if (same) {
      auto [head, tail] = *same;
      const size_t newSize = html_.size() - (htmlTo - htmlFrom) + markup.size();
      out.from =
          head >= htmlFrom
              ? unitFrom + utf16Length(std::string_view(html_).substr(htmlFrom, head - htmlFrom))
              : unitFrom - utf16Length(std::string_view(html_).substr(head, htmlFrom - head));
      out.removed = utf16Length(std::string_view(html_).substr(head, html_.size() - tail - head));
      // The new bytes [head, newSize - tail), from the old text before the part, the part and
      // the old text after it.
      std::string value;
      for (size_t at = head; at < newSize - tail;) {
        if (at < htmlFrom) {
          size_t end = std::min(htmlFrom, newSize - tail);
          value.append(html_, at, end - at);
          at = end;
        } else if (at < htmlFrom + markup.size()) {
          size_t end = std::min(htmlFrom + markup.size(), newSize - tail);
          value.append(markup, at - htmlFrom, end - at);
          at = end;
        } else {
          size_t end = newSize - tail;
          value.append(html_, at - markup.size() + (htmlTo - htmlFrom), end - at);
          at = end;
        }
      }
      out.value = std::move(value);
    } else {
      nextHtml.reserve(html_.size() + markup.size());
      nextHtml.append(html_, 0, htmlFrom).append(markup).append(html_, htmlTo);
      TextEdit change = changedSpan(html_, nextHtml);
      out.from = change.from;
      out.removed = change.removed;
      out.value = std::move(change.inserted);
    }

    const int64_t htmlShift =
        static_cast<int64_t>(markup.size()) - static_cast<int64_t>(htmlTo - htmlFrom);
    out.map = map_.splice(first, resume - first, fresh, htmlShift,
                          BlockMap::Shift{.units = unitShift, .lines = lineShift});
    for (size_t k = resume; k < count; ++k)
      origins_[k].textStart =
          static_cast<size_t>(static_cast<int64_t>(origins_[k].textStart) + byteShift);
    origins_.erase(origins_.begin() + static_cast<ptrdiff_t>(first),
                   origins_.begin() + static_cast<ptrdiff_t>(resume));
    origins_.insert(origins_.begin() + static_cast<ptrdiff_t>(first), freshOrigins.begin(),
                    freshOrigins.end());
    if (same) {
      html_.replace(htmlFrom, htmlTo - htmlFrom, markup);
    } else {
      html_ = std::move(nextHtml);
    }
    text_.replace(start, length, inserted);
    lineBreaks_ = static_cast<size_t>(static_cast<int64_t>(lineBreaks_) + lineShift);
    expansionBound_ = expansionBound;
    return true;
  }
  return false;
}

}  // namespace tavrin::desktop
