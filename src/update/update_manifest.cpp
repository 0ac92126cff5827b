/*
 * Parses the body once into a JSON tree and copies the wanted members out by name, first the
 * top-level texts and then the platform map. Each helper reports through its result and the first
 * failure ends the decoding, so the caller gets either a filled Manifest or an error, not a partly
 * read one.
 */
#include "update/update_manifest.h"

#include "support/json.h"

namespace tavrin::engine {
namespace {

// Leaves out untouched when the key is absent or null, so the field keeps its empty default.
// Callers check beforehand that object is a JSON object.
Status readText(const Json& object, const char* key, std::string& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_string()) return fail(std::string("manifest: \"") + key + "\" is not a string");
  out = it->get_ref<const std::string&>();
  return {};
}

Result<Platform> readPlatform(const std::string& key, const Json& value) {
  Platform platform;
  // A null platform still ends up as an entry in the map, with three empty texts.
  if (value.is_null()) return platform;
  if (!value.is_object()) return fail("manifest: platform \"" + key + "\" is not an object");
  for (auto [name, field] : {std::pair{"url", &platform.URL}, std::pair{"sha256", &platform.SHA256},
                             std::pair{"signature", &platform.Signature}}) {
    if (auto ok = readText(value, name, *field); !ok) {
      // readText names only the member, so the platform key is added here to tell the entries
      // apart.
      return fail(wrap("platform \"" + key + "\"", ok.error()));
    }
  }
  return platform;
}

Status readPlatforms(const Json& object, std::map<std::string, Platform>& out) {
  auto it = object.find("platforms");
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_object()) return fail("manifest: \"platforms\" is not an object");
  for (const auto& [key, value] : it->items()) {
    auto platform = readPlatform(key, value);
    if (!platform) return fail(platform.error());
    out[key] = std::move(*platform);
  }
  return {};
}

}  // namespace

Result<Manifest> decodeManifest(std::string_view body) {
  auto doc = parseJson(body);
  if (!doc) return fail(wrap("manifest", doc.error()));
  Manifest manifest;
  if (doc->is_null()) return manifest;  // like an empty object: nothing to read
  if (!doc->is_object()) return fail("manifest: not an object");
  for (auto [name, field] :
       {std::pair{"version", &manifest.Version}, std::pair{"notes", &manifest.Notes},
        std::pair{"downloadUrl", &manifest.DownloadURL}}) {
    if (auto ok = readText(*doc, name, *field); !ok) return fail(ok.error());
  }
  if (auto ok = readPlatforms(*doc, manifest.Platforms); !ok) return fail(ok.error());
  return manifest;
}

}  // namespace tavrin::engine
