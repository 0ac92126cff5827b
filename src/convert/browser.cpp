#include "convert/browser.h"

namespace tavrin::convert {

// Not built yet: PDF printing arrives with its own module; until then no browser is found,
// so PDF requests deliver the print page.
std::string FindChromium() { return {}; }
Result<std::string> HTMLToPDFBytes(std::string_view, std::string_view) {
  return fail("print pdf: not built yet");
}

}  // namespace tavrin::convert
