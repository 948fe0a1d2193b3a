// libcurl is loaded when the first request needs it, not when the program starts: the
// library and the eleven libraries it brings (TLS, SSH, LDAP, RTMP, ...) would otherwise
// be mapped and relocated before main, on the way to the first window, although nothing
// uses them until the first update check runs on a worker thread.
//
// The functions below (and curl_easy_setopt, in curl_setopt.cpp) stand in for the ones the
// HTTP client calls. Each goes to its counterpart in the loaded library, loading it when it
// is not loaded yet; when the library cannot be loaded, each answers as libcurl does for a
// failed set-up, so a request fails as a value. Why it could not be loaded is the loader's
// error, which the client passes on.
#define CURL_DISABLE_TYPECHECK
#include "net/curl_loader.h"

#include <dlfcn.h>

namespace kabuk::net::curl_loader {
namespace {

constexpr const char* kNotLoaded = "the HTTP library (libcurl 4) could not be loaded";
constexpr const char* kNoNames = "no name to load it by";
constexpr const char* kNoVersion = "no version information";

// The loader's own text for the last failed call, with a fallback for none.
std::string loader_error(const char* fallback) {
  const char* text = dlerror();
  return text ? text : fallback;
}

template <typename F>
bool bind(void* library, const char* name, F& slot) {
  slot = reinterpret_cast<F>(dlsym(library, name));
  return slot != nullptr;
}

}  // namespace

std::vector<std::string> library_names() { return {"libcurl.so.4", "libcurl-gnutls.so.4"}; }

std::string version_text(unsigned version_num) {
  return std::to_string((version_num >> 16) & 0xff) + "." + std::to_string((version_num >> 8) & 0xff) +
         "." + std::to_string(version_num & 0xff);
}

std::optional<std::string> version_refusal(unsigned version_num) {
  if (version_num >= kOldestVersion) return std::nullopt;
  return "libcurl " + version_text(version_num) + " is older than " + version_text(kOldestVersion) +
         ", the oldest the HTTP client works with";
}

expected<unsigned, std::string> reported_version(void* library) {
  using Info = curl_version_info_data* (*)(CURLversion);
  Info info = nullptr;
  dlerror();
  if (!bind(library, "curl_version_info", info)) return unexpected(loader_error(kNoVersion));
  const curl_version_info_data* data = info(CURLVERSION_NOW);
  if (!data) return unexpected(std::string(kNoVersion));
  return data->version_num;
}

Loader::Loader(std::vector<std::string> names, VersionReader read_version)
    : names_(std::move(names)), read_version_(std::move(read_version)) {}

expected<const Functions*, std::string> Loader::load() {
  if (const Functions* f = loaded()) return f;
  std::lock_guard guard(lock_);
  if (const Functions* f = loaded()) return f;
  // Each name's reason, in the loader's own words, for the error when none will do.
  std::string reasons;
  auto failed = [&reasons](const std::string& reason) {
    reasons += reasons.empty() ? ": " : "; ";
    reasons += reason;
  };
  for (const std::string& name : names_) {
    dlerror();
    // Local: its symbols stay out of the program's global scope. Never closed, not even
    // when refused: unloading a library that may have set up its TLS library is not safe,
    // and loading it again by the same name maps nothing new.
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      failed(loader_error(name.c_str()));
      continue;
    }
    auto version = read_version_ ? read_version_(handle) : reported_version(handle);
    if (!version) {
      failed(name + ": " + version.error());
      continue;
    }
    if (auto refusal = version_refusal(*version)) {
      failed(name + ": " + *refusal);
      continue;
    }
    Functions found;
    dlerror();
    const bool all = bind(handle, "curl_global_init", found.global_init) &&
                     bind(handle, "curl_easy_init", found.easy_init) &&
                     bind(handle, "curl_easy_cleanup", found.easy_cleanup) &&
                     bind(handle, "curl_easy_setopt", found.easy_setopt) &&
                     bind(handle, "curl_easy_getinfo", found.easy_getinfo) &&
                     bind(handle, "curl_easy_perform", found.easy_perform) &&
                     bind(handle, "curl_easy_strerror", found.easy_strerror) &&
                     bind(handle, "curl_slist_append", found.slist_append) &&
                     bind(handle, "curl_slist_free_all", found.slist_free_all);
    if (!all) {
      failed(loader_error(name.c_str()));
      continue;
    }
    found.name = name;
    functions_ = std::move(found);
    loaded_.store(&functions_, std::memory_order_release);
    return &functions_;
  }
  if (names_.empty()) failed(kNoNames);
  return unexpected(kNotLoaded + reasons);
}

Loader& library() {
  static Loader loader(library_names());
  return loader;
}

const Functions* loaded_functions() {
  auto f = library().load();
  return f ? *f : nullptr;
}

// The option's number tells the type of its one argument, as libcurl itself reads it.
CURLcode forward_setopt(const Functions& f, CURL* handle, CURLoption option, va_list args) {
  if (option < CURLOPTTYPE_OBJECTPOINT) return f.easy_setopt(handle, option, va_arg(args, long));
  if (option < CURLOPTTYPE_FUNCTIONPOINT) return f.easy_setopt(handle, option, va_arg(args, void*));
  if (option < CURLOPTTYPE_OFF_T) {
    using Any = void (*)();
    return f.easy_setopt(handle, option, va_arg(args, Any));
  }
  if (option < CURLOPTTYPE_BLOB) return f.easy_setopt(handle, option, va_arg(args, curl_off_t));
  return f.easy_setopt(handle, option, va_arg(args, void*));
}

}  // namespace kabuk::net::curl_loader

namespace {

using kabuk::net::curl_loader::Functions;
using kabuk::net::curl_loader::loaded_functions;

const Functions* curl() { return loaded_functions(); }

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  const Functions* c = curl();
  return c ? c->global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
  const Functions* c = curl();
  return c ? c->easy_init() : nullptr;
}

void curl_easy_cleanup(CURL* handle) {
  const Functions* c = curl();
  if (c) c->easy_cleanup(handle);
}

// Every information item is read through one pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  const Functions* c = curl();
  if (!c) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  void* out = va_arg(args, void*);
  va_end(args);
  return c->easy_getinfo(handle, info, out);
}

CURLcode curl_easy_perform(CURL* handle) {
  const Functions* c = curl();
  return c ? c->easy_perform(handle) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code) {
  const Functions* c = curl();
  return c ? c->easy_strerror(code) : kabuk::net::curl_loader::kNotLoaded;
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  const Functions* c = curl();
  return c ? c->slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  const Functions* c = curl();
  if (c) c->slist_free_all(list);
}

}  // extern "C"
