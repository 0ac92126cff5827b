// Recognising picture files by their first bytes.
//
// A file is embedded as a picture only when its bytes are the type that its extension claims:
// a name alone proves nothing (a link "shadow.png" may lead to any file), and a package part
// labelled image/png that holds something else is both a leak and a broken document.
#pragma once

#include <cstddef>
#include <string_view>

namespace tavrin::docx {

// The largest picture file that is embedded.
inline constexpr size_t kMaxPictureBytes = 50 * 1024 * 1024;
// The most bytes that the pictures of one document embed together, each distinct file counted
// once; later pictures become links. One package never holds more than this in pictures, however
// many a document names.
inline constexpr size_t kMaxDocumentPictureBytes = 256 * 1024 * 1024;
// isPictureOfType looks at no more than this many bytes from the start.
inline constexpr size_t kPictureSignatureBytes = 18;

// True when bytes start with the signature of mediaType (image/png, image/jpeg, image/gif,
// image/bmp or image/tiff); false for any other media type.
bool isPictureOfType(std::string_view bytes, std::string_view mediaType);

}  // namespace tavrin::docx
