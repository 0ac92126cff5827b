#include "html/copy_pictures.h"

#include <string_view>

#include "html/embedded_pictures.h"
#include "markdown/entities.h"

namespace tavrin::convert {

// The renderer writes a picture as <img src="..." with the destination escaped for the
// attribute, so decoding the attribute's references gives the destination back. A picture in
// the document's own HTML written the same way is treated alike: it is the same kind of file
// reference, read with the same checks.
std::string embedFragmentPictures(std::string fragment, const std::string& folder) {
  if (folder.empty()) return fragment;
  constexpr std::string_view kStart = "<img src=\"";
  if (fragment.find(kStart) == std::string::npos) return fragment;
  EmbeddedPictures pictures(folder);
  std::string out;
  out.reserve(fragment.size());
  size_t from = 0;
  while (true) {
    size_t tag = fragment.find(kStart, from);
    if (tag == std::string::npos) break;
    size_t value = tag + kStart.size();
    size_t end = fragment.find('"', value);
    if (end == std::string::npos) break;
    out.append(fragment, from, value - from);
    std::string_view written = std::string_view(fragment).substr(value, end - value);
    std::optional<std::string> source;
    if (!written.starts_with("data:")) source = pictures.source(markdown::decodeEntities(written));
    if (source) {
      out += *source;
    } else {
      out += written;
    }
    from = end;
  }
  out.append(fragment, from, std::string::npos);
  return out;
}

}  // namespace tavrin::convert
