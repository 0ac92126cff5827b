// A package part written front to back and compressed as it grows, so that a long document holds
// a few hundred kilobytes of it as text rather than tens of megabytes (the main document, and
// the relationship part with one entry per link).
//
// The text is compressed in stretches of fixed length counted from its start, so where they end
// depends on the content alone: the same part always gives the same bytes, however the writing
// was split up and however often it was packaged in between.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "docx/deflate.h"
#include "support/error.h"

namespace tavrin::docx {

class StreamedPart {
 public:
  StreamedPart();
  StreamedPart(StreamedPart&&) noexcept;
  StreamedPart& operator=(StreamedPart&&) noexcept;
  ~StreamedPart();

  // True before anything is written.
  bool empty() const { return !compressed_ && text_.empty(); }
  // What is written and not yet compressed: append to it, then call compressStretches.
  std::string& text() { return text_; }
  // Compresses the whole stretches held as text and drops their text.
  void compressStretches();

  // The whole part compressed for a package, with `ending` after what is written, as if it had
  // been appended; the part itself stays open for more. The final stretch is kept in
  // finalStretch, which the result views along with the part's own stream. An error of
  // compression (there should be none) is given here, as the first one met.
  Result<DeflatedContent> close(std::string_view ending, std::string& finalStretch);
  // Everything written, uncompressed: a slow path, for inspecting a part.
  std::string uncompressed() const;

 private:
  std::unique_ptr<DeflateStream> compressed_;  // the stretches compressed so far
  std::string text_;
  Status error_;
};

}  // namespace tavrin::docx
