// Checks a saved .docx package the way a word processor would start reading it: every XML part
// is well-formed, every relationship of every relationship part points at an existing part (or
// is external), and the content types give a type to every part.
#pragma once

#include <string>
#include <vector>

namespace tavrin::docx::testing {

// Problems found, one line each; empty for a sound package.
std::vector<std::string> packageProblems(const std::string& zipBytes);

// The named part's bytes; fails the current test when the part is missing.
std::string partOf(const std::string& zipBytes, const std::string& name);

}  // namespace tavrin::docx::testing
