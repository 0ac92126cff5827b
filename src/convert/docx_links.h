// The link post-pass: turns the marked link runs of a saved package's main document into live
// hyperlinks, rewriting the file in place.
#pragma once

#include <string>

#include "support/error.h"

namespace tavrin::convert {

Status rewriteDocxLinks(const std::string& path);

}  // namespace tavrin::convert
