// A private temporary folder for one test, removed with everything in it afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "docx/document.h"
#include "support/files.h"

namespace tavrin::docx::testing {

// A document on the base template; fails the current test when the template cannot be read.
inline DocxDocument newDocument() {
  auto doc = DocxDocument::fromTemplate();
  EXPECT_TRUE(doc.has_value());
  return std::move(*doc);
}

class TestFolder {
 public:
  TestFolder() {
    auto dir = createTempDir("", "tavrin-docx-test-*");
    EXPECT_TRUE(dir.has_value());
    if (dir) path_ = *dir;
  }
  ~TestFolder() { removeAllQuietly(path_); }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  std::string write(std::string_view name, std::string_view data) const {
    std::string p = file(name);
    EXPECT_TRUE(writeFile(p, data).has_value());
    return p;
  }

 private:
  std::string path_;
};

// A 1 x 1 pixel PNG.
inline constexpr std::string_view kTinyPng{
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00"
    "\x01"
    "\x01\x03\x00\x00\x00\x25\xdb\x56\xca\x00\x00\x00\x03\x50\x4c\x54\x45\x4f\x81\xbd\x4b\xf4\x91"
    "\x1c"
    "\x00\x00\x00\x0a\x49\x44\x41\x54\x08\xd7\x63\x60\x00\x00\x00\x02\x00\x01\xe2\x21\xbc\x33\x00"
    "\x00"
    "\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    82};

}  // namespace tavrin::docx::testing
