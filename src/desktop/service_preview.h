// The preview of a long document as edits. Sending a multi-megabyte text to the service and its
// HTML back on every keystroke costs more than rendering it, so the service keeps the text and
// the HTML of the page's last preview: the page sends only what changed in the text (one span,
// replaced), and the answer carries only the span of the HTML that changed.
//
// Offsets and lengths are counted in UTF-16 code units, the units of the page's strings, and
// never fall inside a character. Revision numbers tie each edit to the text it applies to: an edit
// of another revision than the kept one is refused as stale, and the page then sends its whole
// text (an edit of revision 0 applies to the empty text and starts afresh).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/preview_block_map.h"
#include "support/json.h"

namespace tavrin::desktop {

// One span replaced: `removed` units from `from` give way to `inserted`.
struct TextEdit {
  size_t from = 0;
  size_t removed = 0;
  std::string inserted;
};

// The answer of PreviewEdit. `stale` with ok false: the kept revision is another one.
struct PreviewDelta {
  bool ok = false;
  std::string error;
  bool stale = false;
  uint64_t revision = 0;
  size_t from = 0;
  size_t removed = 0;
  std::string value;  // the HTML that replaces the removed span
  // The change of the block map (see preview_block_map.h); none when the render gave no map,
  // and the page then has none.
  std::optional<BlockMapChange> map;
  // The text was rendered whole, with no raw HTML: each entry of the map ends whole elements, so
  // the page may cut the HTML into blocks there without reading it.
  bool balanced = false;
};

OrderedJson toJson(PreviewDelta delta);

// The number of UTF-16 code units of UTF-8 text (a four-byte character counts two).
size_t utf16Length(std::string_view utf8);
// The byte offset that lies `units` UTF-16 code units into the text; none when that is past its
// end or between the two halves of a four-byte character.
std::optional<size_t> byteOffsetOfUnits(std::string_view utf8, size_t units);
// The bytes two texts have in common: the longest common start and then the longest common end
// of the rest, both cut back to whole characters.
struct CommonEnds {
  size_t head = 0;
  size_t tail = 0;
};
CommonEnds commonEnds(std::string_view before, std::string_view after);
// commonEnds of `before` and the text it becomes when its bytes [from, to) give way to `part`,
// found by comparing only near the part; none when the answer lies further away (the part
// repeats all of what it replaces, or the reverse), and commonEnds must then be asked.
std::optional<CommonEnds> commonEndsAround(std::string_view before, size_t from, size_t to,
                                           std::string_view part);
// The span of `after` that differs from `before`, between its common ends.
TextEdit changedSpan(std::string_view before, std::string_view after);
TextEdit changedSpan(std::string_view before, std::string_view after, const CommonEnds& same);

class PreviewSession {
 public:
  // Applies the edit to the kept text of revision `base`, renders it and answers the change of
  // the HTML against the kept HTML. A renderer failure keeps the revision as it was. colourCode
  // colours fenced code, as the saved choice asks.
  PreviewDelta Edit(uint64_t base, const TextEdit& edit, bool colourCode = false);

  // Keeps `text` as a new revision, not yet rendered: the text of a document just read, which the
  // page need not send back. The next edit of that revision renders it whole and answers all of
  // its HTML.
  uint64_t Prime(std::string text);

  // The kept text when it is that of `revision`.
  std::optional<std::string> TextOf(uint64_t revision);

  // How the edits were rendered: only the blocks around the edit, or the whole text.
  struct Renders {
    size_t part = 0;
    size_t whole = 0;
  };
  Renders renders();

 private:
  // Where a top-level block's text starts (in bytes) and the smart quotes open after it; one
  // for each entry of map_.
  struct BlockOrigin {
    size_t textStart = 0;
    unsigned char openQuotes = 0;
    // A line of the block would open a fenced code or HTML block if its end came later.
    bool unclosed = false;
  };
  // The origins of the blocks a render listed, with the text `text` it rendered starting at
  // text position `at`.
  static std::vector<BlockOrigin> originsOf(const markdown::BlockSpanRecorder& spans,
                                            std::string_view text, size_t at);
  // The HTML change of an edit, found by rendering only the blocks around it (see
  // service_preview_part.cpp). False, with nothing kept changed, when that cannot be shown to
  // give what rendering the whole text would.
  bool editPart(size_t start, size_t length, std::string_view inserted, bool colourCode,
                PreviewDelta& out);

  std::mutex mu_;  // one edit at a time: each applies to the result of the one before
  uint64_t revision_ = 0;
  std::string text_;
  std::string html_;
  size_t lineBreaks_ = 0;  // of text_
  BlockMap map_;
  std::vector<BlockOrigin> origins_;
  bool colourCode_ = false;  // of html_
  bool primed_ = false;      // text_ has no HTML yet
  // The link reference definitions of text_ (none: it has none), and a bound on the bytes its
  // reference links take of the budget for their expansion; SIZE_MAX when not known, or when a
  // link went unexpanded for want of budget.
  std::shared_ptr<const markdown::ReferenceMap> references_;
  size_t expansionBound_ = SIZE_MAX;
  Renders renders_;
};

// The text position of each line that `spans` start on, found in one pass over the text.
std::vector<size_t> lineOffsets(std::string_view text,
                                const std::vector<markdown::BlockSpan>& spans);

// Where the rendered fragment starts in the preview's markup (in bytes, and units as it is
// ASCII); npos when it cannot be told.
size_t previewFragmentOffset();

}  // namespace tavrin::desktop
