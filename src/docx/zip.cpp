#include "docx/zip.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "docx/zip_output.h"
#include "support/files.h"

namespace tavrin::docx {
namespace {

// Every entry gets this DOS time stamp (1980-01-01 00:00, the earliest a ZIP can hold), so an
// archive's bytes depend on its content only, not on when or in which time zone it was written.
constexpr zip_uint16_t kDosTime = 0;
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;

std::string zipErrorText(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string archiveErrorText(zip_t* archive) { return zipErrorText(zip_get_error(archive)); }

struct SourceFree {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};
struct ArchiveDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct FileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using SourcePtr = std::unique_ptr<zip_source_t, SourceFree>;
using ArchivePtr = std::unique_ptr<zip_t, ArchiveDiscard>;
using FilePtr = std::unique_ptr<zip_file_t, FileClose>;

Result<std::string> readEntry(zip_t* archive, zip_uint64_t index,
                              size_t maxBytes = static_cast<size_t>(-1)) {
  FilePtr file(zip_fopen_index(archive, index, 0));
  if (!file) return fail("zip read: " + archiveErrorText(archive));
  std::string data;
  char buffer[64 * 1024];
  for (;;) {
    zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
    if (n < 0) return fail("zip read: " + zipErrorText(zip_file_get_error(file.get())));
    if (n == 0) break;
    if (static_cast<size_t>(n) > maxBytes - data.size())
      return fail("zip read: an entry is larger than " + std::to_string(maxBytes) + " bytes");
    data.append(buffer, static_cast<size_t>(n));
  }
  return data;
}

zip_uint64_t compressedSize(const DeflatedContent& content) {
  zip_uint64_t size = 0;
  for (std::string_view piece : content.pieces) size += piece.size();
  return size;
}

// Entries are deflated beforehand (deflate.h) and handed to libzip compressed, so libzip only
// frames them. This is one entry's content as libzip reads it: the stat answer tells libzip the
// data is Deflate already, with its sizes and CRC, so it copies the bytes as they are.
struct Deflated {
  std::string owned;  // the stream when compressed here
  DeflatedContent content;
  size_t piece = 0;   // the piece being read
  size_t offset = 0;  // read so far of that piece
  zip_error_t error;
};

zip_int64_t deflatedCallback(void* state, void* data, zip_uint64_t length,
                             zip_source_cmd_t command) {
  auto* d = static_cast<Deflated*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      d->piece = 0;
      d->offset = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      auto* to = static_cast<char*>(data);
      size_t n = 0;
      const std::vector<std::string_view>& pieces = d->content.pieces;
      while (n < length && d->piece < pieces.size()) {
        std::string_view piece = pieces[d->piece];
        size_t take = std::min<size_t>(length - n, piece.size() - d->offset);
        std::memcpy(to + n, piece.data() + d->offset, take);
        n += take;
        d->offset += take;
        if (d->offset == piece.size()) {
          ++d->piece;
          d->offset = 0;
        }
      }
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &d->error);
      if (!st) return -1;
      zip_stat_init(st);
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
      st->size = d->content.size;
      st->comp_size = compressedSize(d->content);
      st->comp_method = ZIP_CM_DEFLATE;
      st->crc = d->content.crc;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&d->error, data, length);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&d->error);
      delete d;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&d->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// A source of the part's content in Deflate form, compressed here unless it comes so; null with
// the archive's error set on failure.
zip_source_t* deflatedSource(zip_t* archive, const ZipPart& part) {
  auto d = std::make_unique<Deflated>();
  zip_error_init(&d->error);
  if (part.deflated) {
    d->content = *part.deflated;
  } else {
    auto stream = deflateWhole(part.data);
    if (!stream) {
      zip_error_set(zip_get_error(archive), ZIP_ER_INTERNAL, 0);
      zip_error_fini(&d->error);
      return nullptr;
    }
    d->owned = std::move(*stream);
    d->content = {{d->owned}, part.data.size(), crc32(0, part.data)};
  }
  zip_source_t* source = zip_source_function(archive, deflatedCallback, d.get());
  if (!source) {
    zip_error_fini(&d->error);
    return nullptr;
  }
  (void)d.release();  // the source frees it
  return source;
}

// The archive over bytes, which must outlive it.
Result<ArchivePtr> openArchive(std::string_view bytes) {
  // libzip takes empty data for an empty archive; an empty file is no package.
  if (bytes.empty()) return fail("zip open: not a zip archive");
  zip_error_t error;
  zip_error_init(&error);
  SourcePtr source(zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error));
  if (!source) {
    std::string text = zipErrorText(&error);
    zip_error_fini(&error);
    return fail("zip open: " + text);
  }
  zip_t* raw = zip_open_from_source(source.get(), ZIP_RDONLY, &error);
  if (!raw) {
    std::string text = zipErrorText(&error);
    zip_error_fini(&error);
    return fail("zip open: " + text);
  }
  zip_error_fini(&error);
  (void)source.release();  // the archive owns the source now
  return ArchivePtr(raw);
}

}  // namespace

Result<std::vector<ZipEntry>> readZipEntries(std::string_view bytes,
                                             std::span<const std::string_view> names,
                                             size_t maxBytes) {
  TRY_ASSIGN(archive, openArchive(bytes));
  std::vector<ZipEntry> entries;
  for (std::string_view name : names) {
    zip_int64_t index = zip_name_locate(archive.get(), std::string(name).c_str(), 0);
    if (index < 0) continue;
    auto data = readEntry(archive.get(), static_cast<zip_uint64_t>(index), maxBytes);
    if (!data) return std::unexpected(data.error());
    entries.push_back({std::string(name), std::move(*data), true});
  }
  return entries;
}

Result<std::vector<ZipEntry>> readZip(std::string_view bytes) {
  TRY_ASSIGN(archive, openArchive(bytes));
  std::vector<ZipEntry> entries;
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.get(), index, 0, &st) < 0 || !(st.valid & ZIP_STAT_NAME)) {
      return fail("zip read: " + archiveErrorText(archive.get()));
    }
    auto data = readEntry(archive.get(), index);
    if (!data) return std::unexpected(data.error());
    bool deflate = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method != ZIP_CM_STORE;
    entries.push_back({st.name, std::move(*data), deflate});
  }
  return entries;
}

Result<std::string> writeZip(std::span<const ZipPart> parts) {
  ZipOutput output;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = output.source(&error);
  zip_t* raw = source ? zip_open_from_source(source, ZIP_TRUNCATE, &error) : nullptr;
  if (!raw) {
    if (source) zip_source_free(source);  // not taken by an archive
    std::string text = zipErrorText(&error);
    zip_error_fini(&error);
    return fail("zip write: " + text);
  }
  zip_error_fini(&error);
  ArchivePtr archive(raw);

  // The archive's length: the entries' data, each with a local header and a directory entry
  // that hold its name, and the end record. Deflating a part may come out a little longer than
  // the part; the output then grows.
  size_t expected = 22;
  for (const ZipPart& part : parts) {
    expected += 30 + 46 + 2 * part.name.size() +
                (part.deflated ? compressedSize(*part.deflated) : part.data.size());
  }
  output.expect(expected);

  for (const ZipPart& part : parts) {
    const bool deflate = part.deflate || part.deflated;
    zip_source_t* data =
        deflate ? deflatedSource(archive.get(), part)
                : zip_source_buffer(archive.get(), part.data.data(), part.data.size(), 0);
    if (!data) return fail("zip write: " + archiveErrorText(archive.get()));
    std::string name(part.name);
    zip_int64_t index = zip_file_add(archive.get(), name.c_str(), data, ZIP_FL_ENC_GUESS);
    if (index < 0) {
      zip_source_free(data);
      return fail("zip write " + name + ": " + archiveErrorText(archive.get()));
    }
    auto at = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive.get(), at, deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) <
            0 ||
        zip_file_set_dostime(archive.get(), at, kDosTime, kDosDate, 0) < 0) {
      return fail("zip write " + name + ": " + archiveErrorText(archive.get()));
    }
  }
  if (zip_close(archive.get()) < 0) return fail("zip write: " + archiveErrorText(archive.get()));
  (void)archive.release();  // zip_close freed it
  return output.take();
}

Result<std::string> writeZip(const std::vector<ZipEntry>& entries) {
  std::vector<ZipPart> parts;
  parts.reserve(entries.size());
  for (const ZipEntry& e : entries) parts.push_back({e.name, e.data, e.deflate});
  return writeZip(parts);
}

Result<std::vector<ZipEntry>> readZipFile(const std::string& path) {
  auto bytes = readFile(path);
  if (!bytes) return std::unexpected(bytes.error());
  return readZip(*bytes);
}

Status writeZipFile(const std::string& path, const std::vector<ZipEntry>& entries) {
  auto bytes = writeZip(entries);
  if (!bytes) return std::unexpected(bytes.error());
  return writeFile(path, *bytes, 0644);
}

}  // namespace tavrin::docx
