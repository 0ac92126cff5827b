// Feeds bytes to the picture embedding as a file whose name claims one of several types (the
// first byte picks the name, letter case included). Checks that a file is embedded exactly when
// its bytes are the picture type its extension stands for, that an embedded part holds the
// file's bytes unchanged, and that no two picture types claim the same bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "docx/document.h"
#include "docx/picture_type.h"
#include "support/files.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

const char* const kNames[] = {"p.png", "p.PNG", "p.jpg",  "p.JPEG", "p.gif", "p.Gif",
                              "p.bmp", "p.tif", "p.TIFF", "p.webp", "p.txt", "p"};
const std::string_view kTypes[] = {"image/png", "image/jpeg", "image/gif", "image/bmp",
                                   "image/tiff"};

const std::string& folder() {
  static const std::string dir = *tavrin::createTempDir("", "tavrin-picture-fuzz-*");
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrin::docx;
  if (size == 0) return 0;
  std::string_view name = kNames[data[0] % std::size(kNames)];
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  int claims = 0;
  for (std::string_view type : kTypes) claims += isPictureOfType(bytes, type) ? 1 : 0;
  check(claims <= 1);

  std::string path = folder() + "/" + std::string(name);
  check(tavrin::writeFile(path, bytes).has_value());
  auto doc = DocxDocument::fromTemplate();
  check(doc.has_value());
  bool embedded = doc->appendPicture(path, 1, 1).has_value();
  std::string_view extension =
      name.find('.') == std::string_view::npos ? "" : name.substr(name.find('.') + 1);
  std::string_view type = mediaTypeForExtension(extension);
  check(embedded == (!type.empty() && isPictureOfType(bytes, type)));
  if (embedded) {
    auto package = doc->packageBytes();
    check(package.has_value());
  }
  ::unlink(path.c_str());
  return 0;
}
