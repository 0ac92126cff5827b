// A document's text as the editor holds it (UTF-8, lines ending in LF, no byte-order mark) and
// as its file stores it. Saving writes the text back the way the file was written, so that an
// edit changes only the bytes the user changed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/error.h"

namespace tavrin::desktop {

enum class TextEncoding { Utf8, Windows1252 };
enum class LineEnds { Lf, Crlf };

// How a file stored its text, as read from disk.
struct DiskFormat {
  TextEncoding encoding = TextEncoding::Utf8;
  bool bom = false;  // a UTF-8 byte-order mark in front of the text
  LineEnds lineEnds = LineEnds::Lf;
  // Bytes that are not UTF-8 and reached the editor as U+FFFD; only with Utf8.
  size_t badBytes = 0;
};

struct EditorText {
  std::string text;
  DiskFormat format;
};

// "utf-8" or "windows-1252" (any letter case); anything else is an error.
Result<TextEncoding> encodingFromName(std::string_view name);
std::string_view encodingName(TextEncoding encoding);
std::string_view lineEndsName(LineEnds ends);

// The editor's text from a file's bytes read in the given encoding. The line-end style is CRLF
// when more lines end in CRLF than in a bare LF; either way the editor gets LF only.
EditorText decodeDocument(std::string_view bytes, TextEncoding encoding);

// The bytes to store for the editor's text. A character the encoding cannot hold is an error
// naming it: the file is not written with a substitute.
Result<std::string> encodeDocument(std::string_view text, const DiskFormat& format);

}  // namespace tavrin::desktop
