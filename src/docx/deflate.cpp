#include "docx/deflate.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "base/huge_pages.h"

namespace tavrin::docx {

struct DeflateState {
  isal_zstream stream;
  std::uint8_t levelBuffer[ISAL_DEF_LVL1_DEFAULT];
};

struct DeflateChunk {
  struct Free {
    void operator()(char* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<char, Free> bytes;
  size_t size = 0;
  size_t capacity = 0;
};

namespace {

constexpr int kLevel = 1;
// ISA-L counts input and output in 32 bits; longer content is fed in pieces of this size.
constexpr size_t kMaxPiece = size_t{1} << 30;
// A stream's first chunk suits a short document; the later ones are whole huge pages, each
// costing a single fault instead of one per 4 KB.
constexpr size_t kFirstChunk = 128 * 1024;
constexpr size_t kLaterChunk = 4 * 1024 * 1024;

std::unique_ptr<DeflateState> newState() {
  // Not value-initialised: the init call sets what the compressor reads (valgrind finds no read
  // of the rest before it is written), and clearing 380 KB for every small part shows in the
  // export's time.
  auto state = std::make_unique_for_overwrite<DeflateState>();
  isal_deflate_init(&state->stream);
  state->stream.level = kLevel;
  state->stream.level_buf = state->levelBuffer;
  state->stream.level_buf_size = sizeof state->levelBuffer;
  return state;
}

// Where compressed bytes go: room gives space at the end (a string makes `want` bytes; a chunk
// gives what it has left, and a new chunk when it is full), commit keeps the first n bytes of
// the room last given.
struct StringOutput {
  std::string& out;
  size_t used = 0;
  Result<std::pair<char*, size_t>> room(size_t want) {
    used = out.size();
    // Sized without clearing (growing, the string at least doubles): the compressor writes the
    // bytes that commit keeps.
    out.resize_and_overwrite(used + want, [&](char*, size_t) { return used + want; });
    return std::pair{out.data() + used, want};
  }
  void commit(size_t n) { out.resize(used + n); }
};

struct ChunkOutput {
  std::vector<DeflateChunk>& chunks;
  Result<std::pair<char*, size_t>> room(size_t) {
    if (chunks.empty() || chunks.back().size == chunks.back().capacity) {
      const bool first = chunks.empty();
      DeflateChunk chunk;
      chunk.capacity = first ? kFirstChunk : kLaterChunk;
      chunk.bytes.reset(static_cast<char*>(first ? std::malloc(chunk.capacity)
                                                 : base::allocateHugePages(chunk.capacity)));
      if (!chunk.bytes) return fail("deflate: out of memory");
      chunks.push_back(std::move(chunk));
    }
    DeflateChunk& last = chunks.back();
    return std::pair{last.bytes.get() + last.size, last.capacity - last.size};
  }
  void commit(size_t n) { chunks.back().size += n; }
};

// Compresses data onto the end of out. With end set the stream is ended with a final block;
// otherwise it is synced: everything given is in out, which ends on a byte boundary.
template <class Output>
Status compress(isal_zstream& stream, std::string_view data, bool end, Output& out) {
  do {
    const size_t piece = std::min(data.size(), kMaxPiece);
    stream.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<std::uint32_t>(piece);
    data.remove_prefix(piece);
    const bool last = data.empty();
    stream.end_of_stream = end && last ? 1 : 0;
    stream.flush = end && last ? NO_FLUSH : SYNC_FLUSH;
    for (;;) {
      // Markup compresses to a tenth or less; room for a quarter of the input is seldom
      // outgrown, and when it is, the loop goes round with more.
      auto room = out.room(std::clamp<size_t>(piece / 4, 4096, kMaxPiece));
      if (!room) return std::unexpected(room.error());
      const size_t length =
          std::min<size_t>(room->second, std::numeric_limits<std::uint32_t>::max());
      stream.next_out = reinterpret_cast<std::uint8_t*>(room->first);
      stream.avail_out = static_cast<std::uint32_t>(length);
      const int rc = isal_deflate(&stream);
      const bool filled = stream.avail_out == 0;
      out.commit(length - stream.avail_out);
      if (rc != COMP_OK) return fail("deflate: error " + std::to_string(rc));
      // Output room left over means all input and the flush or end are written.
      const bool ended = !stream.end_of_stream || stream.internal_state.state == ZSTATE_END;
      if (!filled && stream.avail_in == 0 && ended) break;
    }
  } while (!data.empty());
  return {};
}

}  // namespace

DeflateStream::DeflateStream() : state_(newState()) {}
DeflateStream::DeflateStream(DeflateStream&&) noexcept = default;
DeflateStream& DeflateStream::operator=(DeflateStream&&) noexcept = default;
DeflateStream::~DeflateStream() = default;

Status DeflateStream::append(std::string_view data) {
  if (data.empty()) return {};
  ChunkOutput out{chunks_};
  if (auto done = compress(state_->stream, data, false, out); !done) return done;
  size_ += data.size();
  crc_ = crc32(crc_, data);
  return {};
}

std::vector<std::string_view> DeflateStream::pieces() const {
  std::vector<std::string_view> out;
  out.reserve(chunks_.size());
  for (const DeflateChunk& c : chunks_) out.emplace_back(c.bytes.get(), c.size);
  return out;
}

Result<std::string> deflateWhole(std::string_view data) {
  auto state = newState();
  std::string bytes;
  StringOutput out{bytes};
  if (auto done = compress(state->stream, data, true, out); !done) {
    return std::unexpected(done.error());
  }
  return bytes;
}

std::uint32_t crc32(std::uint32_t crc, std::string_view data) {
  return crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(data.data()), data.size());
}

Result<std::string> inflateKnownSize(const std::vector<std::string_view>& pieces,
                                     std::uint64_t size) {
  if (size > std::numeric_limits<std::uint32_t>::max()) return fail("inflate: content too large");
  auto state = std::make_unique<inflate_state>();
  isal_inflate_init(state.get());
  std::string out;
  int rc = ISAL_DECOMP_OK;
  // The length is worked out here: GCC 12's library passes the capacity, not the size asked.
  out.resize_and_overwrite(size, [&](char* bytes, size_t) {
    state->next_out = reinterpret_cast<std::uint8_t*>(bytes);
    state->avail_out = static_cast<std::uint32_t>(size);
    for (std::string_view piece : pieces) {
      if (piece.size() > std::numeric_limits<std::uint32_t>::max()) {
        rc = ISAL_INVALID_BLOCK;
        break;
      }
      state->next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(piece.data()));
      state->avail_in = static_cast<std::uint32_t>(piece.size());
      rc = isal_inflate(state.get());
      if (rc != ISAL_DECOMP_OK && rc != ISAL_END_INPUT) break;
    }
    return size - state->avail_out;
  });
  if (rc != ISAL_DECOMP_OK && rc != ISAL_END_INPUT) {
    return fail("inflate: corrupt data (error " + std::to_string(rc) + ")");
  }
  if (out.size() != size) return fail("inflate: content shorter than its length");
  return out;
}

}  // namespace tavrin::docx
