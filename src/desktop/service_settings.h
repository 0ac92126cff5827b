// The settings side of the desktop service: the version, the status record the page starts from,
// and the settings and export action that the page saves.
#pragma once

#include <string>

#include "desktop/service_context.h"
#include "desktop/service_result.h"

namespace tavrin::desktop {

// The operating system the program is built for, as the page and the menu builder compare it.
inline constexpr const char* kPlatform = "linux";

// True for an export format or "copy" (exact names).
bool validAction(std::string_view action);

class SettingsService {
 public:
  explicit SettingsService(ServiceContext& ctx) : ctx_(ctx) {}

  std::string Version() const;
  // The settings summary, the platform and the folder being watched.
  OrderedJson Status(const std::string& watching) const;
  TextResult SaveSettings(const store::Settings& settings);
  TextResult SetExportAction(const std::string& action);

 private:
  ServiceContext& ctx_;
};

}  // namespace tavrin::desktop
