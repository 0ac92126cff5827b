#include "pdf/page_footer.h"

namespace tavrin::convert {

std::string pageNumberFooter(std::string_view fontFamily) {
  // The template is a page of its own: markup in the font list could end the style element.
  std::string family;
  for (char c : fontFamily) {
    if (c != '<' && c != '>' && c != '&') family += c;
  }
  if (family.empty()) family = "sans-serif";
  // The template starts with a tiny default font size, so the size is always set; the colour
  // needs exact colour printing to show.
  return "<style>.tavrin-page-number{width:100%;text-align:center;font-size:9pt;color:#6b7280;"
         "-webkit-print-color-adjust:exact;print-color-adjust:exact;font-family:" +
         family +
         "}</style><div class=\"tavrin-page-number\"><span class=\"pageNumber\"></span> / "
         "<span class=\"totalPages\"></span></div>";
}

}  // namespace tavrin::convert
