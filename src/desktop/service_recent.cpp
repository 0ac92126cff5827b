// The recent files as the page and the native menu list them. The documents are added where
// they are read and saved (service_document.cpp).
#include "desktop/service.h"
#include "support/paths.h"

namespace tavrin::desktop {

std::vector<store::RecentFile> AppService::recentFiles() const {
  return store::describeRecentFiles(ctx_.store.RecentFiles());
}

OrderedJson AppService::RecentFiles() const {
  OrderedJson list = OrderedJson::array();
  for (const store::RecentFile& file : recentFiles()) {
    OrderedJson item = OrderedJson::object();
    item["path"] = file.path;
    item["name"] = pathBase(file.path);
    item["missing"] = file.missing;
    list.push_back(std::move(item));
  }
  return list;
}

TextResult AppService::ClearRecentFiles() {
  return TextResult::from(ctx_.store.ClearRecentFiles());
}

}  // namespace tavrin::desktop
