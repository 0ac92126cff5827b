// Desktop export: the editor's text through the save dialog, and batches into a folder.
#pragma once

#include <string>
#include <vector>

#include "desktop/service_context.h"
#include "desktop/service_document.h"
#include "desktop/service_result.h"
#include "engine/export.h"

namespace tavrin::desktop {

class ExportService {
 public:
  // The document part tells where the current document came from (for the proposed name).
  ExportService(ServiceContext& ctx, const DocumentService& documents)
      : ctx_(ctx), documents_(documents) {}

  TextResult ExportText(const std::string& markdown, const std::string& format,
                        const std::string& style, const std::string& target);
  TextResult ExportPaths(const std::vector<std::string>& paths, const std::string& format,
                         const std::string& style, const std::string& outputFolder);

 private:
  Result<std::string> saveDialog(const std::string& name, const std::string& format,
                                 const std::string& folder);
  // The target of ExportText: as given, or asked for; empty when the user cancelled.
  Result<std::string> chooseTarget(const std::string& given, engine::Format format,
                                   const std::string& folder, const std::string& stem);

  ServiceContext& ctx_;
  const DocumentService& documents_;
  // The window's PDFs print in a browser kept warm between exports.
  engine::SharedPrinting printing_;
};

}  // namespace tavrin::desktop
