// Standard base64 (with padding) as the DevTools protocol sends binary data.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::cdp {

// The decoded bytes, or nothing when the text is not valid padded base64.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace tavrin::cdp
