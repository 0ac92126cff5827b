// Reading archives, with libzip.
#include "docx/zip.h"

#include <zip.h>

#include <cctype>
#include <memory>

#include "support/files.h"

namespace tavrin::docx {
namespace {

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

Result<std::vector<ZipEntry>> readZipFile(const std::string& path) {
  auto bytes = readFile(path);
  if (!bytes) return std::unexpected(bytes.error());
  return readZip(*bytes);
}

}  // namespace tavrin::docx
