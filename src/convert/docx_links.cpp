#include "convert/docx_links.h"

#include "convert/docx_inline.h"
#include "docx/zip.h"

namespace tavrin::convert {
namespace {

constexpr std::string_view kRunStart = "<w:r>";
constexpr std::string_view kRunEnd = "</w:r>";
constexpr std::string_view kPropsStart = "<w:rPr>";
constexpr std::string_view kPropsEnd = "</w:rPr>";
constexpr std::string_view kTextStart = "<w:t";
constexpr std::string_view kTextEnd = "</w:t>";

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

struct MarkedRun {
  std::string_view props;  // the run's property element, or empty
  std::string_view attrs;  // attributes of the text start tag, with their leading space
  std::string_view id;     // "rId" and digits
  std::string_view text;   // the link text after the marker
};

// Matches the run that starts at xml[start] and ends just before xml[end] ("</w:r>").
// Every search stays inside [start, end), so a match never reaches into another run.
bool matchMarkedRun(std::string_view xml, size_t start, size_t end, MarkedRun& out) {
  std::string_view run = xml.substr(start, end - start);
  size_t pos = kRunStart.size();
  out.props = {};
  if (run.substr(pos).starts_with(kPropsStart)) {
    size_t close = run.find(kPropsEnd, pos);
    if (close == std::string_view::npos) return false;
    out.props = run.substr(pos, close + kPropsEnd.size() - pos);
    pos = close + kPropsEnd.size();
  }
  if (!run.substr(pos).starts_with(kTextStart)) return false;
  pos += kTextStart.size();
  size_t gt = run.find('>', pos);
  if (gt == std::string_view::npos) return false;
  out.attrs = run.substr(pos, gt - pos);
  pos = gt + 1;
  if (!run.substr(pos).starts_with(kLinkMarkerStart)) return false;
  pos += kLinkMarkerStart.size();
  if (!run.substr(pos).starts_with("rId")) return false;
  size_t idStart = pos;
  pos += 3;
  size_t digits = pos;
  while (pos < run.size() && run[pos] >= '0' && run[pos] <= '9') ++pos;
  if (pos == digits || !run.substr(pos).starts_with(kLinkMarkerEnd)) return false;
  out.id = run.substr(idStart, pos - idStart);
  pos += kLinkMarkerEnd.size();
  if (!run.ends_with(kTextEnd) || run.size() - kTextEnd.size() < pos) return false;
  out.text = run.substr(pos, run.size() - kTextEnd.size() - pos);
  return true;
}

}  // namespace

void addExternalLink(docx::DocxDocument& doc, docx::Paragraph* paragraph, std::string_view text,
                     const InlineState& state) {
  std::string id = doc.nextRelationshipId();
  doc.addRelationship(id, std::string(docx::kHyperlinkRelationshipType), state.Link, "External");
  std::string marked;
  marked.reserve(text.size() + id.size() + 6);
  marked.append(kLinkMarkerStart).append(id).append(kLinkMarkerEnd).append(text);
  docx::Run* run = doc.appendRun(paragraph, marked);
  run->setColor(std::string(kLinkColor));
  run->setUnderline("single");
  if (state.Bold) run->setBold();
  if (state.Italic) run->setItalic();
  if (state.Strike) run->setStrike();
  if (!state.Code) {
    setLastRunFont(paragraph, state.Font);
  } else {
    run->setShading("clear", "auto", std::string(kInlineCodeFill));
    setLastRunFont(paragraph, state.CodeFont);
  }
}

std::string rewriteLinks(std::string_view xml) {
  std::string out;
  out.reserve(xml.size() + xml.size() / 8);
  size_t copied = 0;
  size_t runEnd = 0;  // the first "</w:r>" at or after the current run start, found once per run
  for (size_t start = xml.find(kRunStart); start != std::string_view::npos; start = xml.find(kRunStart, start + 1)) {
    if (runEnd < start || runEnd == 0) {
      runEnd = xml.find(kRunEnd, start);
      if (runEnd == std::string_view::npos) break;
    }
    MarkedRun m;
    if (!matchMarkedRun(xml, start, runEnd, m)) continue;
    out.append(xml, copied, start - copied);
    out += "<w:hyperlink r:id=\"";
    out += m.id;
    out += "\"><w:r>";
    out += m.props;
    out += kTextStart;
    out += m.attrs;
    // The marker hid a leading space from the writer's white-space check; without the attribute
    // Word would drop that space.
    bool edgeSpace = !m.text.empty() && (isXmlSpace(m.text.front()) || isXmlSpace(m.text.back()));
    if (edgeSpace && m.attrs.find("xml:space") == std::string_view::npos) out += " xml:space=\"preserve\"";
    out += '>';
    out += m.text;
    out += "</w:t></w:r></w:hyperlink>";
    copied = runEnd + kRunEnd.size();
    start = runEnd;
  }
  out.append(xml, copied);
  return out;
}

Status rewriteDocxLinks(const std::string& path) {
  return docx::rewriteZipEntry(path, "word/document.xml",
                               [](std::string xml) { return rewriteLinks(xml); });
}

}  // namespace tavrin::convert
