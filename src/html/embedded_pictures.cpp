#include "html/embedded_pictures.h"

#include <sodium.h>

#include "docx/document.h"
#include "docx/picture_file.h"
#include "docx/picture_type.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/strings.h"

namespace tavrin::convert {
namespace {

// The local file a destination names, as Word export finds it; empty for a remote address or a
// relative path without a folder.
std::string localPath(std::string_view destination, const std::string& folder) {
  if (destination.empty()) return {};
  if (destination.find("://") != std::string_view::npos && !destination.starts_with("file://"))
    return {};
  std::string path(destination.starts_with("file://") ? destination.substr(7) : destination);
  if (!pathIsAbs(path)) {
    if (folder.empty()) return {};
    path = pathJoin(folder, path);
  }
  return path;
}

std::string_view extensionOf(std::string_view path) {
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string_view after = path.substr(dot + 1);
  return after.find('/') == std::string_view::npos ? after : std::string_view();
}

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

}  // namespace

EmbeddedPictures::EmbeddedPictures(std::string folder) : folder_(std::move(folder)) {}

std::optional<std::string> EmbeddedPictures::source(std::string_view destination) {
  // Text without a folder (an assistant's) names no pictures of its own: none are read.
  if (folder_.empty()) return std::nullopt;
  std::string path = localPath(destination, folder_);
  if (path.empty()) return std::nullopt;
  std::string_view mediaType = docx::mediaTypeForExtension(extensionOf(path));
  if (mediaType.empty()) return std::nullopt;
  auto file = docx::PictureFile::open(path, docx::kMaxPictureBytes);
  if (!file) return std::nullopt;
  // A page repeats the bytes of a picture at every use, so every use counts against the budget.
  size_t room = docx::kMaxDocumentPictureBytes - spent_;
  if (file->size() > room) return std::nullopt;
  auto head = file->head(docx::kPictureSignatureBytes);
  if (!head || !docx::isPictureOfType(*head, mediaType)) return std::nullopt;
  auto bytes = file->readAll();
  if (!bytes || bytes->size() > room || !docx::isPictureOfType(*bytes, mediaType))
    return std::nullopt;
  spent_ += bytes->size();
  return "data:" + std::string(mediaType) + ";base64," + base64(*bytes);
}

}  // namespace tavrin::convert
