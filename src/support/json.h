// JSON as the program writes it: standard escapes plus \u003c \u003e \u0026 \u2028 \u2029,
// records in declaration order (ordered_json), free maps sorted (json), invalid UTF-8 replaced.
// Reading uses nlohmann's parser; parse failures come back as Error values, never exceptions.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "support/error.h"

namespace tavrin {

using Json = nlohmann::json;                 // members sorted by name
using OrderedJson = nlohmann::ordered_json;  // members in insertion (declaration) order

// Compact form: no white space outside strings.
std::string jsonCompact(const Json& value);
std::string jsonCompact(const OrderedJson& value);
// Indented form with two spaces per level and no final line end (the layout of state.json).
std::string jsonIndent(const Json& value);
std::string jsonIndent(const OrderedJson& value);

// Applies the program's extra escapes to text that is already JSON.
std::string htmlSafeJsonEscapes(std::string_view json);

// Parses JSON text; an error carries the parser's message.
Result<Json> parseJson(std::string_view text);
Result<OrderedJson> parseOrderedJson(std::string_view text);

}  // namespace tavrin
