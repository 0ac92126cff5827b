/*
 * Unpacks a package into a map of part names to bytes and collects every problem found instead of
 * stopping at the first. XML parts are parsed first, and the later passes over relationships and
 * content types read only the parts that parsed. Names from those passes are brought to the form
 * the zip uses, with no leading slash, before they are looked up. The lookup of a single part
 * unpacks the zip again and reports failures to the running test itself.
 */
#include "package_check.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <map>
#include <set>

#include "docx/zip.h"

namespace tavrin::docx::testing {
namespace {

using Doc = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

// Gives a null Doc for malformed text; the parser prints nothing, so the caller must report it.
Doc parseXml(const std::string& text) {
  return Doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "part.xml", nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
             xmlFreeDoc);
}

// xmlGetProp returns a copy that must be released with xmlFree. A missing attribute and an empty
// one both give "".
std::string prop(xmlNode* node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (!value) return {};
  std::string out(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return out;
}

// The type is checked first because children also include text nodes, such as the whitespace
// between elements.
bool named(xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE &&
         std::string(reinterpret_cast<const char*>(node->name)) == name;
}

// "word/_rels/document.xml.rels" -> "word/"; "_rels/.rels" -> "".
std::string sourceFolder(const std::string& relsName) {
  size_t rels = relsName.rfind("_rels/");
  return relsName.substr(0, rels);
}

// Resolves "../customXml/item1.xml" against "word/".
std::string resolve(std::string folder, std::string target) {
  if (!target.empty() && target[0] == '/') return target.substr(1);
  // For "word/" and "../customXml/item1.xml", the step drops "../" and turns the folder into "",
  // giving "customXml/item1.xml".
  while (target.rfind("../", 0) == 0) {
    target.erase(0, 3);
    if (!folder.empty()) folder.pop_back();
    size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "" : folder.substr(0, slash + 1);
  }
  return folder + target;
}

}  // namespace

std::vector<std::string> packageProblems(const std::string& zipBytes) {
  std::vector<std::string> problems;
  auto entries = readZip(zipBytes);
  if (!entries) return {"not a zip: " + entries.error().message()};
  std::map<std::string, std::string> parts;
  for (auto& e : *entries) parts[e.name] = e.data;

  std::map<std::string, Doc> xml;
  for (const auto& [name, data] : parts) {
    bool isXml = name.ends_with(".xml") || name.ends_with(".rels");
    if (!isXml) continue;
    Doc doc = parseXml(data);
    if (!doc) {
      problems.push_back(name + " is not well-formed");
      continue;
    }
    xml.emplace(name, std::move(doc));
  }

  for (const auto& [name, doc] : xml) {
    if (!name.ends_with(".rels")) continue;
    for (xmlNode* r = xmlDocGetRootElement(doc.get())->children; r; r = r->next) {
      if (!named(r, "Relationship")) continue;
      // An external target is an address outside the package, so no part can match it.
      if (prop(r, "TargetMode") == "External") continue;
      std::string target = resolve(sourceFolder(name), prop(r, "Target"));
      if (!parts.count(target))
        problems.push_back(name + " " + prop(r, "Id") + " -> missing " + target);
    }
  }

  // A malformed content types part is absent from this map too, so it is reported twice.
  auto types = xml.find("[Content_Types].xml");
  if (types == xml.end()) {
    problems.push_back("no content types");
    return problems;
  }
  std::set<std::string> defaults, overrides;
  for (xmlNode* n = xmlDocGetRootElement(types->second.get())->children; n; n = n->next) {
    if (named(n, "Default")) defaults.insert(prop(n, "Extension"));
    if (named(n, "Override")) {
      // PartName starts with a slash and zip names do not: "/word/document.xml" becomes
      // "word/document.xml".
      std::string part = prop(n, "PartName").substr(1);
      overrides.insert(part);
      if (!parts.count(part)) problems.push_back("override for missing part " + part);
    }
  }
  for (const auto& [name, data] : parts) {
    if (name == "[Content_Types].xml" || overrides.count(name)) continue;
    size_t dot = name.rfind('.');
    // The extension follows the last dot, so "_rels/.rels" needs a default for "rels".
    if (dot == std::string::npos || !defaults.count(name.substr(dot + 1))) {
      problems.push_back("no content type for " + name);
    }
  }
  return problems;
}

std::string partOf(const std::string& zipBytes, const std::string& name) {
  auto entries = readZip(zipBytes);
  // ASSERT macros need a void function, so this records the failure and returns an empty string.
  EXPECT_TRUE(entries.has_value());
  if (!entries) return {};
  for (auto& e : *entries) {
    if (e.name == name) return e.data;
  }
  ADD_FAILURE() << "no part " << name;
  return {};
}

}  // namespace tavrin::docx::testing
