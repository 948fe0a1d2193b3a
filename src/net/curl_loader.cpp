// libcurl is loaded when the first request needs it, not when the program starts: the
// library and the eleven libraries it brings (TLS, SSH, LDAP, RTMP, ...) would otherwise
// be mapped and relocated before main, on the way to the first window, although nothing
// uses them until the first update check runs on a worker thread.
//
// The functions below stand in for the ones the HTTP client calls. Each looks up its
// counterpart in the library on first use; when the library cannot be loaded, each answers
// as libcurl does for a failed set-up, so a request fails as a value.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

namespace {

constexpr const char* kCurlLibrary = "libcurl.so.4";  // the ABI of the headers compiled against
constexpr const char* kNotLoaded = "the HTTP library (libcurl.so.4) could not be loaded";

struct Curl {
  CURLcode (*global_init)(long) = nullptr;
  CURL* (*easy_init)() = nullptr;
  void (*easy_cleanup)(CURL*) = nullptr;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
  CURLcode (*easy_perform)(CURL*) = nullptr;
  const char* (*easy_strerror)(CURLcode) = nullptr;
  curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
  void (*slist_free_all)(curl_slist*) = nullptr;
  bool loaded = false;
};

template <typename F>
bool bind(void* library, const char* name, F& slot) {
  slot = reinterpret_cast<F>(dlsym(library, name));
  return slot != nullptr;
}

const Curl& curl() {
  static Curl c;
  static std::once_flag once;
  std::call_once(once, [] {
    // Local: its symbols stay out of the program's global scope. Never closed.
    void* library = dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) return;
    Curl found;
    bool all = bind(library, "curl_global_init", found.global_init) &&
               bind(library, "curl_easy_init", found.easy_init) &&
               bind(library, "curl_easy_cleanup", found.easy_cleanup) &&
               bind(library, "curl_easy_setopt", found.easy_setopt) &&
               bind(library, "curl_easy_getinfo", found.easy_getinfo) &&
               bind(library, "curl_easy_perform", found.easy_perform) &&
               bind(library, "curl_easy_strerror", found.easy_strerror) &&
               bind(library, "curl_slist_append", found.slist_append) &&
               bind(library, "curl_slist_free_all", found.slist_free_all);
    if (!all) return;
    found.loaded = true;
    c = found;
  });
  return c;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  const Curl& c = curl();
  return c.loaded ? c.global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
  const Curl& c = curl();
  return c.loaded ? c.easy_init() : nullptr;
}

void curl_easy_cleanup(CURL* handle) {
  const Curl& c = curl();
  if (c.loaded) c.easy_cleanup(handle);
}

// The option's number tells the type of its one argument, as libcurl itself reads it.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  const Curl& c = curl();
  if (!c.loaded) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    long value = va_arg(args, long);
    rc = c.easy_setopt(handle, option, value);
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    void* value = va_arg(args, void*);
    rc = c.easy_setopt(handle, option, value);
  } else if (option < CURLOPTTYPE_OFF_T) {
    using Any = void (*)();
    Any value = va_arg(args, Any);
    rc = c.easy_setopt(handle, option, value);
  } else if (option < CURLOPTTYPE_BLOB) {
    curl_off_t value = va_arg(args, curl_off_t);
    rc = c.easy_setopt(handle, option, value);
  } else {
    void* value = va_arg(args, void*);
    rc = c.easy_setopt(handle, option, value);
  }
  va_end(args);
  return rc;
}

// Every information item is read through one pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  const Curl& c = curl();
  if (!c.loaded) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  void* out = va_arg(args, void*);
  va_end(args);
  return c.easy_getinfo(handle, info, out);
}

CURLcode curl_easy_perform(CURL* handle) {
  const Curl& c = curl();
  return c.loaded ? c.easy_perform(handle) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code) {
  const Curl& c = curl();
  return c.loaded ? c.easy_strerror(code) : kNotLoaded;
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  const Curl& c = curl();
  return c.loaded ? c.slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  const Curl& c = curl();
  if (c.loaded) c.slist_free_all(list);
}

}  // extern "C"
