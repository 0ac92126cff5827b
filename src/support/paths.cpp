/*
 * Works on path text alone and never asks the file system, so links are not resolved and a path
 * need not exist. Joining and finding the folder rely on the same lexical clean, which splits at
 * "/" and rebuilds the path from a stack of parts. Extension and stem share a separator test that
 * also accepts a backslash.
 */
#include "support/paths.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace tavrin {
namespace {

bool isSep(char c) { return c == '/' || c == '\\'; }

size_t lastElementStart(std::string_view path) {
  size_t i = path.size();
  while (i > 0 && !isSep(path[i - 1])) --i;
  return i;
}

}  // namespace

std::string_view pathExt(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    char c = path[i - 1];
    if (isSep(c)) break;
    // The view points into the caller's text and includes the dot. A leading dot counts too:
    // ".profile" is all extension and has an empty stem.
    if (c == '.') return path.substr(i - 1);
  }
  return {};
}

std::string pathBase(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string pathStem(std::string_view path) {
  std::string_view last = path.substr(lastElementStart(path));
  std::string_view ext = pathExt(last);
  return std::string(last.substr(0, last.size() - ext.size()));
}

std::string pathDir(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // Keeping the slash makes "/a" give "/"; without it the empty text would clean to ".".
  return pathClean(path.substr(0, slash + 1));
}

bool pathIsAbs(std::string_view path) { return !path.empty() && path[0] == '/'; }

std::string pathClean(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path[0] == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." cancels the name before it, is dropped at the root, and is kept at the start of a
      // relative path: "/../a" gives "/a", "a/../../b" gives "../b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

std::string pathJoin(std::string_view a, std::string_view b) {
  if (a.empty()) return b.empty() ? std::string() : pathClean(b);
  if (b.empty()) return pathClean(a);
  // An absolute second part does not replace the first: "/a" and "/b" give "/a/b".
  std::string joined(a);
  joined += kPathSeparator;
  joined += b;
  return pathClean(joined);
}

std::string fileUrl(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  // Unsigned bytes keep isalnum defined and the table index within 0 to 15 for UTF-8 text; a
  // space, 0x20, becomes "%20".
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("/-._~", c) != nullptr) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

}  // namespace tavrin
