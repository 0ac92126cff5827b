// Reading and writing whole ZIP archives in memory (libzip underneath), for the package writer
// and for tests that look inside a package.
//
// Entries are written in the order given, with a fixed modification time, so equal entries
// always give equal archive bytes.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "docx/deflate.h"
#include "support/error.h"

namespace tavrin::docx {

struct ZipEntry {
  std::string name;
  std::string data;     // uncompressed content
  bool deflate = true;  // Deflate when set, stored otherwise
};

// An entry to write, by view: the name and content must outlive the writeZip call.
struct ZipPart {
  std::string_view name;
  std::string_view data;  // uncompressed content
  bool deflate = true;
  // Content compressed already, written as it is instead of data.
  const DeflatedContent* deflated = nullptr;
};

// Every entry of the archive, in archive order, with its content.
Result<std::vector<ZipEntry>> readZip(std::string_view archive);
// Only the entries named, in archive order (names not in the archive are left out). Each is read
// up to maxBytes of content: one that inflates past it fails the read, whatever its header
// claims, so a small archive from elsewhere cannot expand without bound.
Result<std::vector<ZipEntry>> readZipEntries(std::string_view archive,
                                             std::span<const std::string_view> names,
                                             size_t maxBytes);
// The archive holding the entries in the given order.
Result<std::string> writeZip(std::span<const ZipPart> parts);
Result<std::string> writeZip(const std::vector<ZipEntry>& entries);

// File forms of the two above: readZipFile reads the whole file first; writeZipFile creates or
// truncates the file (0644 when new) and writes the archive in one piece.
Result<std::vector<ZipEntry>> readZipFile(const std::string& path);
Status writeZipFile(const std::string& path, const std::vector<ZipEntry>& entries);

}  // namespace tavrin::docx
