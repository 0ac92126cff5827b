// The program's version, reported by the command line, the status record, the MCP server and
// the update check.
#pragma once

namespace tavrin {
inline constexpr const char* kVersion = "0.2.1";
}
