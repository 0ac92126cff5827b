// The update check as the desktop runs it: the address from TAVRIN_UPDATE_URL (blank or unset:
// the default), the built-in key, a 15-second deadline, and every outcome as the record the page
// shows.
#pragma once

#include <chrono>
#include <optional>

#include "support/cancel.h"
#include "update/update.h"

namespace tavrin::desktop {

// How long the desktop waits for a whole check.
inline constexpr std::chrono::seconds kUpdateTimeout{15};

// Blocks the calling thread for at most kUpdateTimeout; never fails.
engine::UpdateInfo checkUpdateForPage(std::optional<CancelToken> cancel = std::nullopt);

}  // namespace tavrin::desktop
