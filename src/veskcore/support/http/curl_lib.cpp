/*
 * Opens libcurl at run time, fills a table of its functions and initialises it, handing callers
 * either that table or the reason for the failure. Load keeps one result for the whole process,
 * while LoadFrom makes a new attempt at each call; both go through load, which reports success
 * only after the last step.
 */
#include "support/http/curl_lib.h"

#include <dlfcn.h>

#include "support/common/dl_symbol.h"

namespace support::http::curl {
namespace {

struct Loaded {
  Api api{};
  bool ok = false;
  std::string why;
};

template <class F>
bool resolve(void* lib, const char* name, F& fn, std::string& why) {
  return support::ResolveSymbol(lib, name, fn, "libcurl", why);
}

Loaded load(const char* file) {
  Loaded out;
  // RTLD_NOW makes a library with unresolved references fail here, not at a later call; RTLD_LOCAL
  // keeps its symbols from resolving those of libraries loaded later.
  void* lib = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char* err = ::dlerror();
    out.why = std::string("libcurl could not be loaded: ") + (err != nullptr ? err : file);
    return out;
  }
  Api& a = out.api;
  // The chain stops at the first symbol that fails, so out.why tells of that one.
  bool ok = resolve(lib, "curl_global_init", a.globalInit, out.why) &&
            resolve(lib, "curl_easy_init", a.easyInit, out.why) &&
            resolve(lib, "curl_easy_cleanup", a.easyCleanup, out.why) &&
            resolve(lib, "curl_easy_reset", a.easyReset, out.why) &&
            resolve(lib, "curl_easy_setopt", a.easySetopt, out.why) &&
            resolve(lib, "curl_easy_perform", a.easyPerform, out.why) &&
            resolve(lib, "curl_easy_getinfo", a.easyGetinfo, out.why) &&
            resolve(lib, "curl_easy_strerror", a.easyStrerror, out.why) &&
            resolve(lib, "curl_slist_append", a.slistAppend, out.why) &&
            resolve(lib, "curl_slist_free_all", a.slistFreeAll, out.why);
  if (!ok) {
    ::dlclose(lib);
    return out;
  }
  // Global initialisation has to come before the first easy handle is made.
  CURLcode rc = a.globalInit(CURL_GLOBAL_DEFAULT);
  if (rc != CURLE_OK) {
    out.why = std::string("libcurl could not be initialised: ") + a.easyStrerror(rc);
    return out;
  }
  out.ok = true;
  return out;
}

}  // namespace

const Api* Load(std::string* why) {
  // Initialised once, even when several threads arrive together. A failure is kept too: later
  // calls give the same reason without trying again.
  static const Loaded loaded = load("libcurl.so.4");
  if (!loaded.ok) {
    if (why != nullptr) *why = loaded.why;
    return nullptr;
  }
  return &loaded.api;
}

// The caller never frees the table; on failure nothing is kept.
const Api* LoadFrom(const char* file, std::string* why) {
  Loaded* loaded = new Loaded(load(file));  // kept for the life of the process, as the library is
  if (!loaded->ok) {
    if (why != nullptr) *why = loaded->why;
    delete loaded;
    return nullptr;
  }
  return &loaded->api;
}

}  // namespace support::http::curl
