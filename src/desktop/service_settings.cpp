/*
 * Answers the page's settings requests from the store and checks changes before they are saved.
 * Both ways of changing the export action keep it in step with the default format: an action that
 * is a format becomes the default too, while "copy" leaves the default alone.
 */
#include "desktop/service_settings.h"

#include "engine/format.h"
#include "support/strings.h"
#include "support/version.h"

namespace tavrin::desktop {

bool validAction(std::string_view action) {
  return engine::ValidFormat(action) || action == "copy";
}

std::string SettingsService::Version() const { return kVersion; }

OrderedJson SettingsService::Status(const std::string& watching) const {
  OrderedJson j = store::toJson(ctx_.store.Snapshot());
  j["platform"] = kPlatform;
  j["watching"] = watching;
  return j;
}

TextResult SettingsService::SaveSettings(const store::Settings& incoming) {
  store::Settings current = ctx_.store.Settings();
  std::string format = engine::normaliseFormat(incoming.DefaultFormat);
  std::string action = engine::normaliseFormat(incoming.ExportAction);
  // With no action sent, a sent format becomes the action, unless the stored one is "copy", which
  // stays.
  if (action.empty())
    action = !format.empty() && current.ExportAction != "copy" ? format : current.ExportAction;
  if (!validAction(action)) return TextResult::failure("unknown export action " + action);
  // The action wins: format A sent with action B saves B as both.
  if (engine::ValidFormat(action)) format = action;
  if (format.empty()) format = current.DefaultFormat;
  if (!engine::ValidFormat(format))
    return TextResult::failure(engine::UnknownFormat{format}.message());
  // The values are positional, so their order must match the fields of store::Settings. An empty
  // watch folder keeps the stored one, and WatchEnabled is never taken from the page.
  store::Settings next{format,
                       incoming.OutputFolder,
                       incoming.Style,
                       action,
                       incoming.WatchFolder.empty() ? current.WatchFolder : incoming.WatchFolder,
                       current.WatchEnabled,
                       incoming.PageNumbers,
                       incoming.Toc,
                       incoming.Highlight,
                       incoming.EmbedPictures,
                       std::string(trimSpace(incoming.ReferenceDoc))};
  return TextResult::from(ctx_.store.SaveSettings(next));
}

TextResult SettingsService::SetExportAction(const std::string& raw) {
  std::string action = engine::normaliseFormat(raw);
  if (!validAction(action)) return TextResult::failure("unknown export action " + action);
  store::Settings s = ctx_.store.Settings();
  s.ExportAction = action;
  if (engine::ValidFormat(action)) s.DefaultFormat = action;
  // The answer carries the normalised action, not the raw text.
  return TextResult::from(ctx_.store.SaveSettings(s), action);
}

}  // namespace tavrin::desktop
