/*
 * Turns one update check into a page record; its deadline sits on the steady clock, so wall-clock
 * changes cannot stretch it.
 */
#include "desktop/update.h"

#include <cstdlib>

namespace tavrin::desktop {

engine::UpdateInfo checkUpdateForPage(std::optional<CancelToken> cancel) {
  const char* env = std::getenv("TAVRIN_UPDATE_URL");
  engine::RequestContext ctx{std::chrono::steady_clock::now() + kUpdateTimeout, std::move(cancel)};
  return engine::updateInfoForPage(engine::CheckUpdate(ctx, env != nullptr ? env : ""));
}

}  // namespace tavrin::desktop
