// Textual path rules shared by the facade, the watch and the desktop. Both "/" and "\" end
// a path element when looking for names and extensions; joins use the platform separator.
#pragma once

#include <string>
#include <string_view>

namespace tavrin {

inline constexpr char kPathSeparator = '/';

// The part from the last "." of the last element to the end; empty when the last element has none.
std::string_view pathExt(std::string_view path);
// The last element ("notes.md" of "/a/notes.md"); "." for an empty path.
std::string pathBase(std::string_view path);
// The last element without its extension.
std::string pathStem(std::string_view path);
// Everything but the last element, cleaned; "." when there is no folder part.
std::string pathDir(std::string_view path);
// Lexical clean: redundant separators, "." elements and resolvable ".." elements removed.
std::string pathClean(std::string_view path);
// Joins two parts with the separator and cleans the result; empty parts are skipped.
std::string pathJoin(std::string_view a, std::string_view b);
bool pathIsAbs(std::string_view path);
// The file: address of an absolute path, with everything outside the unreserved characters
// (letters, digits, "/-._~") percent-escaped.
std::string fileUrl(std::string_view path);

}  // namespace tavrin
