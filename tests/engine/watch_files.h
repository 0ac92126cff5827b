// File helpers shared by the watch tests: plain writes, editor-style saves and the report line
// of a successful Word conversion.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "support/paths.h"

namespace tavrin::engine::watchtest {

inline void writeText(const std::string& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Writes beside the target and renames over it, as editors save: one "created" for the target.
inline void saveByRename(const std::string& path, std::string_view text) {
  writeText(path + ".tmp", text);
  ASSERT_EQ(std::rename((path + ".tmp").c_str(), path.c_str()), 0);
}

// The line the watch reports for one successful docx conversion of source.
inline std::string expectedLine(const std::string& source) {
  return pathJoin(pathDir(source), pathStem(source) + ".docx");
}

}  // namespace tavrin::engine::watchtest
