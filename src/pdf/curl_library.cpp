/*
 * Binds libcurl at run time instead of at link time. The first loadCurl() call opens the shared
 * library, fills one static table of function pointers and runs curl's global initialisation.
 * Later calls get the stored result, so a failed load is remembered too and not tried again.
 */
#include "pdf/curl_library.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace tavrin::convert {
namespace {

// The soname of the ABI these declarations describe.
constexpr const char* kCurlSoname = "libcurl.so.4";

// Function is deduced from the destination, so the untyped symbol address takes the exact type of
// that pointer. Only the first absent name is kept, which lets the caller do many lookups and test
// once.
template <typename Function>
bool find(void* handle, const char* name, Function& into, std::string& missing) {
  into = reinterpret_cast<Function>(::dlsym(handle, name));
  if (into == nullptr && missing.empty()) missing = name;
  return into != nullptr;
}

Result<const CurlLibrary*> open() {
  // Never closed: the library stays for the life of the process, as a linked one would.
  void* handle = ::dlopen(kCurlSoname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return fail(std::string("load ") + kCurlSoname + ": " +
                (why != nullptr ? why : "unknown error"));
  }
  // Static because callers keep a pointer to it; after a failure it may be partly filled, but then
  // no pointer to it is returned.
  static CurlLibrary lib{};
  std::string missing;
  find(handle, "curl_easy_cleanup", lib.easy_cleanup, missing);
  find(handle, "curl_easy_getinfo", lib.easy_getinfo, missing);
  find(handle, "curl_easy_init", lib.easy_init, missing);
  find(handle, "curl_easy_setopt", lib.easy_setopt, missing);
  find(handle, "curl_easy_strerror", lib.easy_strerror, missing);
  find(handle, "curl_free", lib.free, missing);
  find(handle, "curl_multi_add_handle", lib.multi_add_handle, missing);
  find(handle, "curl_multi_cleanup", lib.multi_cleanup, missing);
  find(handle, "curl_multi_info_read", lib.multi_info_read, missing);
  find(handle, "curl_multi_init", lib.multi_init, missing);
  find(handle, "curl_multi_perform", lib.multi_perform, missing);
  find(handle, "curl_multi_poll", lib.multi_poll, missing);
  find(handle, "curl_multi_remove_handle", lib.multi_remove_handle, missing);
  find(handle, "curl_slist_append", lib.slist_append, missing);
  find(handle, "curl_slist_free_all", lib.slist_free_all, missing);
  find(handle, "curl_url", lib.url, missing);
  find(handle, "curl_url_cleanup", lib.url_cleanup, missing);
  find(handle, "curl_url_get", lib.url_get, missing);
  find(handle, "curl_url_set", lib.url_set, missing);
  if (!missing.empty()) return fail(std::string("load ") + kCurlSoname + ": no " + missing);
  // Stays out of the table because it is called only here. decltype does not evaluate its operand,
  // so naming the function creates no link-time dependency on it.
  decltype(&::curl_global_init) globalInit = nullptr;
  if (!find(handle, "curl_global_init", globalInit, missing) ||
      globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    return fail(std::string("load ") + kCurlSoname + ": initialisation failed");
  return &lib;
}

}  // namespace

Result<const CurlLibrary*> loadCurl() {
  static std::once_flag once;
  // The placeholder is not returned: call_once makes concurrent callers wait until open() has
  // replaced it.
  static Result<const CurlLibrary*> loaded = fail("not loaded");
  std::call_once(once, [] { loaded = open(); });
  return loaded;
}

}  // namespace tavrin::convert
