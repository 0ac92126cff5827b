// Raw Deflate for the package's entries (ISA-L's level 1 underneath).
//
// The main document of a long Markdown file runs to tens of megabytes of XML. Compressing it in
// stretches as it is written keeps only a stretch in memory, and the stretch is still in the
// cache when it is compressed. Measured on the 32 MB main document of a 10 MB Markdown file:
// ISA-L's level 1 takes 0.02 s for 3.09 MB, libdeflate's level 1 0.055 s for 3.14 MB, zlib's
// level 1 0.13 s for 3.1 MB.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace tavrin::docx {

struct DeflateState;  // the compressor's, defined in deflate.cpp
struct DeflateChunk;  // a piece of output, defined in deflate.cpp

// A Deflate stream taken in stretches. After every append the stream so far ends on a byte
// boundary with no final block, so its bytes can be read at any time, any other Deflate stream
// can follow them to end it (see DeflatedContent), and more can still be appended.
class DeflateStream {
 public:
  DeflateStream();
  DeflateStream(DeflateStream&&) noexcept;
  DeflateStream& operator=(DeflateStream&&) noexcept;
  ~DeflateStream();

  Status append(std::string_view data);

  // The stream so far, in consecutive pieces: it is kept in chunks so that growing never copies
  // what is written.
  std::vector<std::string_view> pieces() const;
  // Of everything appended: the length and its CRC-32 as a ZIP entry records it.
  std::uint64_t size() const { return size_; }
  std::uint32_t crc() const { return crc_; }

 private:
  std::unique_ptr<DeflateState> state_;
  std::vector<DeflateChunk> chunks_;
  std::uint64_t size_ = 0;
  std::uint32_t crc_ = 0;
};

// Content in Deflate form as a ZIP entry stores it: the stream in consecutive pieces (for
// instance a synced stream and a final one after it), with the length and CRC-32 of what it
// holds.
struct DeflatedContent {
  std::vector<std::string_view> pieces;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
};

// A whole, final Deflate stream of data.
Result<std::string> deflateWhole(std::string_view data);
// The CRC-32 of data continued from crc (0 to start), as ZIP and gzip compute it.
std::uint32_t crc32(std::uint32_t crc, std::string_view data);
// The uncompressed content of a Deflate stream, given in consecutive pieces, of the given
// uncompressed length; the stream may lack its final block, as a DeflateStream's does.
Result<std::string> inflateKnownSize(const std::vector<std::string_view>& pieces,
                                     std::uint64_t size);

}  // namespace tavrin::docx
