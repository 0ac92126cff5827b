// Pictures of the open document for the preview: only regular files inside the document's
// folder whose bytes are the picture type that their name claims.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "desktop/service_document.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/strings.h"

namespace tavrin::desktop {
namespace {

std::string decodePercent(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The picture type that the bytes are, by their signature; empty for anything else.
std::string sniffPicture(std::string_view bytes) {
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (bytes.starts_with("\xff\xd8\xff")) return "image/jpeg";
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return "image/gif";
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP")
    return "image/webp";
  if (bytes.starts_with("BM")) return "image/bmp";
  return "";
}

// The type an extension claims; SVG is text, so its claim is checked by its root element.
std::string claimedType(std::string_view ext) {
  std::string e = asciiLower(ext);
  if (e == ".png") return "image/png";
  if (e == ".jpg" || e == ".jpeg") return "image/jpeg";
  if (e == ".gif") return "image/gif";
  if (e == ".webp") return "image/webp";
  if (e == ".bmp") return "image/bmp";
  if (e == ".svg") return "image/svg+xml";
  return "";
}

bool looksLikeSvg(std::string_view bytes) {
  return bytes.substr(0, 4096).find("<svg") != std::string_view::npos;
}

// Reads a regular file without blocking on a FIFO or a device.
Result<std::string> readRegular(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(systemError("open", path, errno));
  struct stat st {};
  bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  if (!regular) return fail(path + ": not a regular file");
  return readFile(path);
}

bool isInside(const std::filesystem::path& folder, const std::filesystem::path& file) {
  auto rel = file.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

Result<Picture> readDocumentPicture(const std::string& folder, std::string_view address) {
  if (folder.empty()) return fail("no document folder");
  std::string relative = decodePercent(address);
  if (relative.find('\0') != std::string::npos) return fail("bad picture address");
  std::string type = claimedType(pathExt(relative));
  if (type.empty()) return fail(relative + ": not a picture");
  std::error_code ec;
  auto base = std::filesystem::canonical(folder, ec);
  if (ec) return fail(systemError("open", folder, ec.value()));
  // Resolving links first keeps a link inside the folder from leading outside it.
  auto file =
      std::filesystem::canonical(base / std::filesystem::path(relative).relative_path(), ec);
  if (ec) return fail(systemError("open", relative, ec.value()));
  if (!isInside(base, file)) return fail(relative + ": outside the document's folder");
  TRY_ASSIGN(bytes, readRegular(file.string()));
  bool matches = type == "image/svg+xml" ? looksLikeSvg(bytes) : sniffPicture(bytes) == type;
  if (!matches) return fail(relative + ": not a " + type.substr(6) + " picture");
  return Picture{std::move(bytes), type};
}

}  // namespace tavrin::desktop
