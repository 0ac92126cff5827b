#include "docx/picture_type.h"

#include <cstdint>

namespace tavrin::docx {
namespace {

using namespace std::string_view_literals;

uint32_t littleEndian32(std::string_view bytes, size_t at) {
  uint32_t v = 0;
  for (size_t k = 0; k < 4; ++k)
    v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + k])) << (8 * k);
  return v;
}

// "BM" alone starts plenty of text; the size of the header that follows the file header is one of
// the few that the format's versions define.
bool isBmp(std::string_view bytes) {
  if (bytes.size() < 18 || !bytes.starts_with("BM"sv)) return false;
  switch (littleEndian32(bytes, 14)) {
    case 12:
    case 40:
    case 52:
    case 56:
    case 64:
    case 108:
    case 124:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool isPictureOfType(std::string_view bytes, std::string_view mediaType) {
  if (mediaType == "image/png") return bytes.starts_with("\x89PNG\r\n\x1a\n"sv);
  if (mediaType == "image/jpeg") return bytes.starts_with("\xFF\xD8\xFF"sv);
  if (mediaType == "image/gif")
    return bytes.starts_with("GIF87a"sv) || bytes.starts_with("GIF89a"sv);
  if (mediaType == "image/bmp") return isBmp(bytes);
  if (mediaType == "image/tiff")
    return bytes.starts_with("II*\0"sv) || bytes.starts_with("MM\0*"sv);
  return false;
}

}  // namespace tavrin::docx
