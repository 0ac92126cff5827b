// Golden packages: every worked example of the dialect and a set of Word-specific cases, converted
// under two presets, must give the recorded bytes. The table keeps two SHA-256 hashes per case:
// one over the uncompressed parts (what a word processor reads) and one over the whole archive,
// so a change of compression shows up in the second column only.
//
// tests/docx/golden/regenerate rewrites the table from the current build when a change of output
// is intended (for example after a parser change).
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "docx/zip.h"
#include "word/docx_pipeline.h"

namespace tavrin::docx {
namespace {

constexpr const char* kTable = TAVRIN_SOURCE_DIR "/tests/docx/golden/docx_hashes.tsv";
constexpr const char* kPresets[] = {"default", "academic"};

struct Case {
  std::string name, markdown;
};

std::vector<Case> loadCases(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  std::vector<Case> out;
  if (!in) return out;
  for (const auto& e : nlohmann::json::parse(in)) out.push_back({e.at("name"), e.at("markdown")});
  return out;
}

std::vector<Case> allCases() {
  std::vector<Case> out;
  for (const char* file :
       {"/tests/markdown/dialect_examples.json", "/tests/markdown/dialect_cases.json",
        "/tests/docx/golden/docx_cases.json"}) {
    auto cases = loadCases(std::string(TAVRIN_SOURCE_DIR) + file);
    out.insert(out.end(), cases.begin(), cases.end());
  }
  return out;
}

std::string sha256Hex(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// Name, length and content of every part in archive order: equal exactly when the unpacked
// packages are equal.
std::string contentHash(const std::string& package) {
  auto entries = readZip(package);
  if (!entries) return "unreadable: " + entries.error().message();
  std::string all;
  for (const ZipEntry& e : *entries) {
    all += e.name;
    all += '\n';
    all += std::to_string(e.data.size());
    all += '\n';
    all += e.data;
  }
  return sha256Hex(all);
}

// "name<TAB>preset" -> "content<TAB>package"
using Table = std::map<std::string, std::string>;

Table currentHashes() {
  Table table;
  for (const Case& c : allCases()) {
    for (const char* preset : kPresets) {
      auto bytes = convert::MarkdownToDocxBytesWithOptions(c.markdown, preset, "");
      std::string key = c.name + '\t' + preset;
      EXPECT_TRUE(bytes.has_value()) << key;
      EXPECT_FALSE(table.contains(key)) << "duplicate case name " << key;
      table[key] = bytes ? contentHash(*bytes) + '\t' + sha256Hex(*bytes) : "failed";
    }
  }
  return table;
}

Table readTable() {
  Table table;
  std::ifstream in(kTable);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.starts_with('#')) continue;
    size_t second = line.find('\t', line.find('\t') + 1);
    if (second == std::string::npos) continue;
    table[line.substr(0, second)] = line.substr(second + 1);
  }
  return table;
}

void writeTable(const Table& table) {
  std::ofstream out(kTable);
  out << "# case\tpreset\tsha256 of the unpacked parts\tsha256 of the .docx\n";
  for (const auto& [key, hashes] : table) out << key << '\t' << hashes << '\n';
}

TEST(DocxGolden, EveryCaseGivesTheRecordedPackage) {
  ASSERT_GE(sodium_init(), 0);
  Table now = currentHashes();
  if (std::getenv("TAVRIN_WRITE_GOLDEN")) {
    writeTable(now);
    GTEST_SKIP() << "wrote " << now.size() << " rows to " << kTable;
  }
  Table recorded = readTable();
  ASSERT_FALSE(recorded.empty()) << "no golden table at " << kTable;
  int differing = 0;
  for (const auto& [key, hashes] : now) {
    auto it = recorded.find(key);
    if (it == recorded.end()) {
      ADD_FAILURE() << "no recorded hashes for " << key;
    } else if (it->second != hashes) {
      // Only the first few in full: after a parser change most rows differ at once.
      if (++differing <= 10)
        ADD_FAILURE() << key << "\n  recorded " << it->second << "\n  now      " << hashes;
    }
  }
  for (const auto& [key, hashes] : recorded) {
    if (!now.contains(key)) ADD_FAILURE() << "recorded case no longer exists: " << key;
  }
  EXPECT_EQ(differing, 0) << "cases whose package changed (tests/docx/golden/regenerate "
                             "rewrites the table when the change is intended)";
}

}  // namespace
}  // namespace tavrin::docx
