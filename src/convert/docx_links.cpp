#include "convert/docx_links.h"

namespace tavrin::convert {

// Placeholder until the link writer lands: nothing is marked, so there is nothing to rewrite.
Status rewriteDocxLinks(const std::string&) { return {}; }

}  // namespace tavrin::convert
