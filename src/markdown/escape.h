// HTML escaping of text and attribute values: & < > and " become character references.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::markdown {

void appendEscaped(std::string& out, std::string_view text);

}  // namespace tavrin::markdown
