// The one entry the page's bridge calls: an operation name and a JSON array of arguments in, one
// JSON value out. Unknown names and arguments of the wrong type give an error, never a crash.
#pragma once

#include <string_view>

#include "desktop/service.h"
#include "support/error.h"
#include "support/json.h"

namespace tavrin::desktop {

Result<OrderedJson> dispatch(AppService& service, std::string_view name, const Json& args);

// Decodes a Settings record as the page sends it: missing keys and null read as empty.
Result<store::Settings> settingsFromJson(const Json& value);

}  // namespace tavrin::desktop
