// Writing archives. The whole archive is one buffer, sized once for the worst case of every
// entry: each entry is deflated straight into its place behind its header, so a package is
// never assembled piecewise or copied, and the room reserved but not needed is never touched.
#include <libdeflate.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "docx/huge_pages.h"
#include "docx/zip.h"
#include "support/files.h"

namespace tavrin::docx {
namespace {

// Entries are deflated with libdeflate at its fastest level. Measured on the 32 MB main document
// of a 10 MB Markdown file: level 1 takes 0.07 s of CPU for 3.1 MB, zlib's level 1 0.13 s for
// 3.1 MB, libdeflate's level 6 0.19 s for 2.6 MB. The export's speed is what users wait for.
constexpr int kDeflateLevel = 1;

constexpr std::uint16_t kDeflate = 8;
constexpr std::uint16_t kStore = 0;
// Made on Unix by a writer of version 6.3 of the format; extracting needs 2.0 for Deflate, 1.0
// for a stored entry.
constexpr std::uint16_t kMadeBy = (3 << 8) | 63;
constexpr std::uint16_t kNeedsDeflate = 20;
constexpr std::uint16_t kNeedsStore = 10;
// A regular file readable and writable by all; the extracting user's umask narrows it.
constexpr std::uint32_t kExternalAttributes = 0100666u << 16;
// General purpose flag: the name is UTF-8.
constexpr std::uint16_t kUtf8Name = 1 << 11;
// Every entry gets this DOS time stamp (1980-01-01 00:00, the earliest a ZIP can hold), so an
// archive's bytes depend on its content only, not on when or in which time zone it was written.
constexpr std::uint16_t kDosTime = 0;
constexpr std::uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;

constexpr size_t kLocalHeader = 30;
constexpr size_t kCentralHeader = 46;
constexpr size_t kEndRecord = 22;
// Without the 64-bit extensions no size, offset or count may reach these.
constexpr std::uint64_t kMaxField32 = 0xFFFFFFFFu;
constexpr size_t kMaxField16 = 0xFFFF;

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// What the central directory repeats of an entry once it is written.
struct Written {
  std::uint16_t flags = 0;
  std::uint16_t method = kStore;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;
  std::uint64_t offset = 0;
};

class Cursor {
 public:
  explicit Cursor(char* at) : at_(at) {}
  char* at() const { return at_; }
  void skip(size_t n) { at_ += n; }
  void u16(std::uint16_t v) {
    at_[0] = static_cast<char>(v);
    at_[1] = static_cast<char>(v >> 8);
    at_ += 2;
  }
  void u32(std::uint64_t v) {
    for (int i = 0; i < 4; ++i) at_[i] = static_cast<char>(v >> (8 * i));
    at_ += 4;
  }
  void bytes(std::string_view b) {
    if (!b.empty()) std::memcpy(at_, b.data(), b.size());
    at_ += b.size();
  }

 private:
  char* at_;
};

// A name is marked as UTF-8 when it holds more than printable ASCII (tab and line ends count as
// such) and all of it reads as UTF-8 sequences; any other name is left to the old code page, as
// readers guess it.
bool markedUtf8(std::string_view name) {
  bool beyondAscii = false;
  for (size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    if ((c >= 0x20 && c < 0x80) || c == '\t' || c == '\n' || c == '\r') continue;
    size_t follow = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
    if (follow == 0 || i + follow >= name.size()) return false;
    for (; follow > 0; --follow) {
      if ((static_cast<unsigned char>(name[++i]) & 0xC0) != 0x80) return false;
    }
    beyondAscii = true;
  }
  return beyondAscii;
}

std::uint16_t needs(const Written& w) { return w.method == kDeflate ? kNeedsDeflate : kNeedsStore; }

// The fields a local header and a central directory entry share, from the version needed on.
void commonFields(Cursor& out, const Written& w, const ZipPart& part) {
  out.u16(needs(w));
  out.u16(w.flags);
  out.u16(w.method);
  out.u16(kDosTime);
  out.u16(kDosDate);
  out.u32(w.crc);
  out.u32(w.compressed);
  out.u32(part.data.size());
  out.u16(static_cast<std::uint16_t>(part.name.size()));
  out.u16(0);  // no extra field
}

// The largest archive the parts can make: each entry's worst compressed size, with its headers.
size_t worstCase(std::span<const ZipPart> parts, libdeflate_compressor* compressor) {
  size_t total = kEndRecord;
  for (const ZipPart& part : parts) {
    size_t data = part.deflate ? libdeflate_deflate_compress_bound(compressor, part.data.size())
                               : part.data.size();
    total += kLocalHeader + kCentralHeader + 2 * part.name.size() + data;
  }
  return total;
}

}  // namespace

Result<std::string> writeZip(std::span<const ZipPart> parts) {
  if (parts.size() > kMaxField16) return fail("zip write: too many entries");
  for (const ZipPart& part : parts) {
    if (part.name.size() > kMaxField16) return fail("zip write: entry name too long");
    if (part.data.size() >= kMaxField32) {
      return fail("zip write " + std::string(part.name) + ": entry too large");
    }
  }
  std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(
      libdeflate_alloc_compressor(kDeflateLevel));
  if (!compressor) return fail("zip write: out of memory");

  std::vector<Written> written(parts.size());
  std::string archive;
  bool tooLarge = false;
  archive.resize_and_overwrite(worstCase(parts, compressor.get()), [&](char* buffer, size_t room) {
    adviseHugePages(buffer, room);
    Cursor out(buffer);
    for (size_t i = 0; i < parts.size(); ++i) {
      const ZipPart& part = parts[i];
      Written& w = written[i];
      w.offset = static_cast<std::uint64_t>(out.at() - buffer);
      w.flags = markedUtf8(part.name) ? kUtf8Name : 0;
      w.method = part.deflate ? kDeflate : kStore;
      w.crc = libdeflate_crc32(0, part.data.data(), part.data.size());
      // The header waits for the compressed size; the data goes in behind it.
      Cursor header = out;
      out.skip(kLocalHeader + part.name.size());
      if (part.deflate) {
        size_t end = static_cast<size_t>(out.at() - buffer);
        // Never 0 here: the room was sized with the compressor's own bound.
        w.compressed = libdeflate_deflate_compress(compressor.get(), part.data.data(),
                                                   part.data.size(), out.at(), room - end);
        out.skip(w.compressed);
      } else {
        w.compressed = part.data.size();
        out.bytes(part.data);
      }
      header.u32(0x04034b50);
      commonFields(header, w, part);
      header.bytes(part.name);
      if (w.offset >= kMaxField32 || w.compressed >= kMaxField32) tooLarge = true;
    }
    const auto directoryStart = static_cast<std::uint64_t>(out.at() - buffer);
    for (size_t i = 0; i < parts.size(); ++i) {
      const Written& w = written[i];
      out.u32(0x02014b50);
      out.u16(kMadeBy);
      commonFields(out, w, parts[i]);
      out.u16(0);  // no comment
      out.u16(0);  // disk 0
      out.u16(0);  // no internal attributes
      out.u32(kExternalAttributes);
      out.u32(w.offset);
      out.bytes(parts[i].name);
    }
    const auto directorySize = static_cast<std::uint64_t>(out.at() - buffer) - directoryStart;
    if (directoryStart >= kMaxField32 || directorySize >= kMaxField32) tooLarge = true;
    out.u32(0x06054b50);
    out.u16(0);  // this disk
    out.u16(0);  // the disk the directory starts on
    out.u16(static_cast<std::uint16_t>(parts.size()));
    out.u16(static_cast<std::uint16_t>(parts.size()));
    out.u32(directorySize);
    out.u32(directoryStart);
    out.u16(0);  // no comment
    return static_cast<size_t>(out.at() - buffer);
  });
  if (tooLarge) return fail("zip write: archive too large");
  return archive;
}

Result<std::string> writeZip(const std::vector<ZipEntry>& entries) {
  std::vector<ZipPart> parts;
  parts.reserve(entries.size());
  for (const ZipEntry& e : entries) parts.push_back({e.name, e.data, e.deflate});
  return writeZip(parts);
}

Status writeZipFile(const std::string& path, const std::vector<ZipEntry>& entries) {
  auto bytes = writeZip(entries);
  if (!bytes) return std::unexpected(bytes.error());
  return writeFile(path, *bytes, 0644);
}

}  // namespace tavrin::docx
