// Reading and writing whole ZIP archives in memory (libzip underneath), for the package writer
// and for passes that rewrite one part of a saved package.
//
// Entries are written in the order given, with a fixed modification time, so equal entries
// always give equal archive bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace tavrin::docx {

struct ZipEntry {
  std::string name;
  std::string data;     // uncompressed content
  bool deflate = true;  // Deflate when set, stored otherwise
};

// Every entry of the archive, in archive order, with its content.
Result<std::vector<ZipEntry>> readZip(std::string_view archive);
// The archive holding the entries in the given order.
Result<std::string> writeZip(const std::vector<ZipEntry>& entries);

// File forms of the two above: readZipFile reads the whole file first; writeZipFile creates or
// truncates the file (0644 when new) and writes the archive in one piece.
Result<std::vector<ZipEntry>> readZipFile(const std::string& path);
Status writeZipFile(const std::string& path, const std::vector<ZipEntry>& entries);

// Opens the archive at path, replaces the content of the named entry by edit(old content), and
// writes the archive back over the file, keeping every other entry, the order and each entry's
// compression. Fails when the entry is missing.
template <typename Edit>
Status rewriteZipEntry(const std::string& path, std::string_view name, Edit&& edit) {
  auto entries = readZipFile(path);
  if (!entries) return std::unexpected(entries.error());
  bool found = false;
  for (ZipEntry& entry : *entries) {
    if (entry.name == name) {
      entry.data = edit(std::move(entry.data));
      found = true;
    }
  }
  if (!found) return fail("zip entry " + std::string(name) + " not found");
  return writeZipFile(path, *entries);
}

}  // namespace tavrin::docx
