// libcurl is loaded when the first request needs it, not when the program starts: the
// library and the eleven libraries it brings (TLS, SSH, LDAP, RTMP, ...) would otherwise
// be mapped and relocated before main, on the way to the first window, although nothing
// uses them until the first update check runs on a worker thread.
//
// The functions of kabuk::net::curl below (and set_option, in curl_setopt.cpp) are the HTTP
// client's way to the loaded library. Why it could not be loaded is the loader's error,
// which the client passes on.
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
CURLcode forward_setopt(const Functions& f, CURL* handle, CURLoption option, const OptionValue& value) {
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    if (const long* number = std::get_if<long>(&value)) return f.easy_setopt(handle, option, *number);
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT || option >= CURLOPTTYPE_BLOB) {
    if (const void* const* data = std::get_if<const void*>(&value)) return f.easy_setopt(handle, option, *data);
  } else if (option < CURLOPTTYPE_OFF_T) {
    if (const Callback* callback = std::get_if<Callback>(&value)) return f.easy_setopt(handle, option, *callback);
  }
  return CURLE_BAD_FUNCTION_ARGUMENT;
}

}  // namespace kabuk::net::curl_loader

namespace kabuk::net::curl {
namespace {

using curl_loader::Functions;
using curl_loader::loaded_functions;

// An information item's type, as its number tells it.
template <typename T>
CURLcode getinfo_as(CURL* handle, CURLINFO info, int type, T* out) {
  const Functions* c = loaded_functions();
  if (!c) return CURLE_FAILED_INIT;
  if ((info & CURLINFO_TYPEMASK) != type) return CURLE_BAD_FUNCTION_ARGUMENT;
  return c->easy_getinfo(handle, info, out);
}

}  // namespace

CURLcode global_init(long flags) {
  const Functions* c = loaded_functions();
  return c ? c->global_init(flags) : CURLE_FAILED_INIT;
}

CURL* easy_init() {
  const Functions* c = loaded_functions();
  return c ? c->easy_init() : nullptr;
}

void easy_cleanup(CURL* handle) {
  const Functions* c = loaded_functions();
  if (c) c->easy_cleanup(handle);
}

CURLcode easy_perform(CURL* handle) {
  const Functions* c = loaded_functions();
  return c ? c->easy_perform(handle) : CURLE_FAILED_INIT;
}

const char* easy_strerror(CURLcode code) {
  const Functions* c = loaded_functions();
  return c ? c->easy_strerror(code) : curl_loader::kNotLoaded;
}

curl_slist* slist_append(curl_slist* list, const char* text) {
  const Functions* c = loaded_functions();
  return c ? c->slist_append(list, text) : nullptr;
}

void slist_free_all(curl_slist* list) {
  const Functions* c = loaded_functions();
  if (c) c->slist_free_all(list);
}

CURLcode easy_getinfo(CURL* handle, CURLINFO info, long* out) { return getinfo_as(handle, info, CURLINFO_LONG, out); }

CURLcode easy_getinfo(CURL* handle, CURLINFO info, char** out) { return getinfo_as(handle, info, CURLINFO_STRING, out); }

}  // namespace kabuk::net::curl
