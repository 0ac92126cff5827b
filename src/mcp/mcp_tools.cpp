// The server's tools: their descriptions and how a "tools/call" reaches the export facade.
#include "mcp/mcp_tools.h"

#include <sodium.h>

#include "engine/export.h"
#include "engine/store.h"
#include "mcp/mcp.h"
#include "mcp/mcp_request.h"
#include "support/files.h"
#include "support/paths.h"

namespace tavrin::engine {
namespace {

struct ToolDef {
  const char* name;
  const char* description;
};

constexpr ToolDef kTools[] = {
    {"convert_to_docx", "Convert markdown to a DOCX file. The text is base64."},
    {"convert_to_pdf",
     "Convert markdown to PDF with a local browser, or print HTML if none is installed."},
    {"convert_to_html", "Convert markdown to a self-contained HTML page."},
    {"preview_markdown", "Render a live preview fragment."},
};

Json inputSchema() {
  Json text = {{"type", "string"}};
  return {
      {"type", "object"},
      {"properties", {{"markdown", text}, {"style", text}}},
      {"required", Json::array({"markdown"})},
  };
}

// Standard base64: "+" and "/", "=" padding, no line breaks.
std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

// The document choices saved in the window, read at each call so that a change there applies
// at once. Reading never creates or repairs anything: an unreadable state gives the defaults.
convert::DocumentOptions savedOptions() {
  auto text = readFile(pathJoin(store::DefaultDir(), "state.json"));
  if (!text) return {};
  auto settings = store::decodeState(*text);
  return settings ? savedDocumentOptions(*settings) : convert::DocumentOptions{};
}

// DOCX and PDF travel as base64. With no browser for PDF the print page comes back as an
// error result that still carries the page, after the notice.
ToolOutput binaryExport(const ToolCallParams& p, Format format) {
  auto r = exportToFormat(p.Markdown, format, p.Style, "", nullptr, savedOptions());
  if (!r) return {r.error().message(), true};
  if (r->printPageFallback) return {printPageNotice() + "\n" + r->data, true};
  return {base64(r->data), false};
}

ToolOutput htmlExport(const ToolCallParams& p) {
  auto r = exportToFormat(p.Markdown, Format::Html, p.Style, "", nullptr, savedOptions());
  if (!r) return {r.error().message(), true};
  return {std::move(r->data), false};
}

ToolOutput preview(const ToolCallParams& p) {
  auto fragment = PreviewHTML(p.Markdown, savedOptions().highlightCode);
  if (!fragment) return {fragment.error().message(), true};
  return {std::move(*fragment), false};
}

}  // namespace

Json toolDefs() {
  Json tools = Json::array();
  for (const ToolDef& t : kTools) {
    tools.push_back(
        {{"name", t.name}, {"description", t.description}, {"inputSchema", inputSchema()}});
  }
  return tools;
}

Json toolText(std::string text, bool isError) {
  Json item = {{"type", "text"}, {"text", std::move(text)}};
  return {{"content", Json::array({std::move(item)})}, {"isError", isError}};
}

ToolOutput runTool(const std::optional<ToolCallParams>& p) {
  if (!p) return {"invalid params", true};
  if (p->Name == "convert_to_docx") return binaryExport(*p, Format::Docx);
  if (p->Name == "convert_to_pdf") return binaryExport(*p, Format::Pdf);
  if (p->Name == "convert_to_html") return htmlExport(*p);
  if (p->Name == "preview_markdown") return preview(*p);
  return {"unknown tool", true};
}

Json callTool(std::string_view params) {
  ToolOutput out = runTool(decodeToolCallParams(params));
  return toolText(std::move(out.text), out.isError);
}

}  // namespace tavrin::engine
