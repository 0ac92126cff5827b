#include "docx/streamed_part.h"

namespace tavrin::docx {
namespace {

// Small enough to be still in the cache when compressed, large enough that the compressor's
// per-stretch overhead (a sync marker, new code tables) is noise.
constexpr size_t kStretch = 256 * 1024;

}  // namespace

StreamedPart::StreamedPart() = default;
StreamedPart::StreamedPart(StreamedPart&&) noexcept = default;
StreamedPart& StreamedPart::operator=(StreamedPart&&) noexcept = default;
StreamedPart::~StreamedPart() = default;

void StreamedPart::compressStretches() {
  if (text_.size() < kStretch) return;
  if (!compressed_) compressed_ = std::make_unique<DeflateStream>();
  const std::string_view written = text_;
  size_t at = 0;
  for (; written.size() - at >= kStretch; at += kStretch) {
    auto done = compressed_->append(written.substr(at, kStretch));
    if (!done && error_) error_ = done;
  }
  text_.erase(0, at);
  // A single huge block (a table of many megabytes, say) grows the text far beyond a stretch;
  // that room is given back rather than kept for the rest of the document.
  if (text_.capacity() > 4 * kStretch) text_.shrink_to_fit();
}

Result<DeflatedContent> StreamedPart::close(std::string_view ending, std::string& finalStretch) {
  if (!error_) return std::unexpected(error_.error());
  const size_t written = text_.size();
  text_ += ending;
  const std::string_view rest = text_;
  auto deflated = deflateWhole(rest);
  DeflatedContent content{{}, rest.size(), crc32(0, rest)};
  if (compressed_) {
    content.pieces = compressed_->pieces();
    content.size += compressed_->size();
    content.crc = crc32(compressed_->crc(), rest);
  }
  text_.resize(written);
  if (!deflated) return std::unexpected(deflated.error());
  finalStretch = std::move(*deflated);
  content.pieces.push_back(finalStretch);
  return content;
}

std::string StreamedPart::uncompressed() const {
  if (!compressed_) return text_;
  // The stream is this part's own, so it always inflates; an empty start would show if not.
  std::string out = inflateKnownSize(compressed_->pieces(), compressed_->size()).value_or("");
  out += text_;
  return out;
}

}  // namespace tavrin::docx
