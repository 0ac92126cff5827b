#include "docx/zip.h"

#include <zip.h>

#include <cctype>
#include <memory>

#include "support/files.h"

namespace tavrin::docx {
namespace {

// Every entry gets this DOS time stamp (1980-01-01 00:00, the earliest a ZIP can hold), so an
// archive's bytes depend on its content only, not on when or in which time zone it was written.
constexpr zip_uint16_t kDosTime = 0;
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;

// zlib's fastest level. libzip's default is the slowest (9), which made compression the largest
// single cost of a big export; on a 32 MB main document level 1 deflates about four times
// faster than 9 for an archive about 30 % larger, and small documents barely differ in size.
constexpr zip_uint32_t kDeflateLevel = 1;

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

Result<std::string> readEntry(zip_t* archive, zip_uint64_t index) {
  FilePtr file(zip_fopen_index(archive, index, 0));
  if (!file) return fail("zip read: " + archiveErrorText(archive));
  std::string data;
  char buffer[64 * 1024];
  for (;;) {
    zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
    if (n < 0) return fail("zip read: " + zipErrorText(zip_file_get_error(file.get())));
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  return data;
}

// Copies the finished in-memory archive out of its source, straight into a string of its size.
Result<std::string> sourceBytes(zip_source_t* source) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(source, &st) < 0 || !(st.valid & ZIP_STAT_SIZE) ||
      zip_source_open(source) < 0) {
    return fail("zip write: " + zipErrorText(zip_source_error(source)));
  }
  std::string bytes(static_cast<size_t>(st.size), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    zip_int64_t n = zip_source_read(source, bytes.data() + got, bytes.size() - got);
    if (n <= 0) {
      std::string text = n < 0 ? zipErrorText(zip_source_error(source)) : "archive shorter than its size";
      zip_source_close(source);
      return fail("zip write: " + text);
    }
    got += static_cast<size_t>(n);
  }
  zip_source_close(source);
  return bytes;
}

}  // namespace

Result<std::vector<ZipEntry>> readZip(std::string_view bytes) {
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
  source.release();  // the archive owns the source now
  ArchivePtr archive(raw);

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

Result<std::string> writeZip(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  SourcePtr source(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!source) {
    std::string text = zipErrorText(&error);
    zip_error_fini(&error);
    return fail("zip write: " + text);
  }
  // The archive takes a reference; ours keeps the source (and the written bytes) after close.
  zip_source_keep(source.get());
  zip_t* raw = zip_open_from_source(source.get(), ZIP_TRUNCATE, &error);
  if (!raw) {
    zip_source_free(source.get());  // drop the archive's reference taken above
    std::string text = zipErrorText(&error);
    zip_error_fini(&error);
    return fail("zip write: " + text);
  }
  zip_error_fini(&error);
  ArchivePtr archive(raw);

  for (const ZipEntry& entry : entries) {
    zip_source_t* data = zip_source_buffer(archive.get(), entry.data.data(), entry.data.size(), 0);
    if (!data) return fail("zip write: " + archiveErrorText(archive.get()));
    zip_int64_t index = zip_file_add(archive.get(), entry.name.c_str(), data, ZIP_FL_ENC_GUESS);
    if (index < 0) {
      zip_source_free(data);
      return fail("zip write " + entry.name + ": " + archiveErrorText(archive.get()));
    }
    auto at = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive.get(), at, entry.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                 entry.deflate ? kDeflateLevel : 0) < 0 ||
        zip_file_set_dostime(archive.get(), at, kDosTime, kDosDate, 0) < 0) {
      return fail("zip write " + entry.name + ": " + archiveErrorText(archive.get()));
    }
  }
  if (zip_close(archive.get()) < 0) return fail("zip write: " + archiveErrorText(archive.get()));
  archive.release();  // zip_close freed it
  return sourceBytes(source.get());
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
