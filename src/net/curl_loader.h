// The loading of libcurl, and the calls of the HTTP client that go to it (curl_loader.cpp).
// Internal to the net library and its tests.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/expected.h"

namespace kabuk::net::curl_loader {

// The names the library is loaded by, in order: the build most distributions install, then
// the GnuTLS build that some install instead. Both have the interface of the headers.
std::vector<std::string> library_names();

// The oldest libcurl the client works with: CURLOPT_PROTOCOLS_STR came with 7.85.0.
inline constexpr unsigned kOldestVersion = 0x075500;

// "X.Y.Z" of a version number as curl_version_info gives it (0xXXYYZZ).
std::string version_text(unsigned version_num);

// Why a libcurl of this version number is not used, or nullopt when it is new enough.
std::optional<std::string> version_refusal(unsigned version_num);

// The functions the client calls, looked up in a loaded library.
struct Functions {
  CURLcode (*global_init)(long) = nullptr;
  CURL* (*easy_init)() = nullptr;
  void (*easy_cleanup)(CURL*) = nullptr;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
  CURLcode (*easy_perform)(CURL*) = nullptr;
  const char* (*easy_strerror)(CURLcode) = nullptr;
  curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
  void (*slist_free_all)(curl_slist*) = nullptr;
  std::string name;  // the name it was loaded by
};

// The version number a loaded library reports (its curl_version_info's), or why none.
using VersionReader = std::function<expected<unsigned, std::string>(void* library)>;
expected<unsigned, std::string> reported_version(void* library);

// Loads the library by the first of `names` that loads, has every function and is new
// enough. Only a success is kept: after a failure the next call tries again, so a library
// installed meanwhile is found without a restart. A library refused for its version stays
// mapped (a loaded libcurl is never closed), so a newer one under the same name is taken by
// a new process only. Safe to call from several threads.
class Loader {
 public:
  explicit Loader(std::vector<std::string> names, VersionReader read_version = reported_version);
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  // The functions, or why the library could not be loaded (the loader's own texts).
  expected<const Functions*, std::string> load();
  // The functions if loaded already; never loads.
  const Functions* loaded() const { return loaded_.load(std::memory_order_acquire); }

 private:
  // Tests' own access (tests/support/curl_options.h): the names later attempts use.
  friend struct LoaderTestAccess;

  std::mutex lock_;
  std::atomic<const Functions*> loaded_{nullptr};
  Functions functions_;
  std::vector<std::string> names_;
  VersionReader read_version_;
};

// The program's loader, with library_names(), which the functions of libcurl that the
// client calls go through.
Loader& library();

// The loaded library's functions, loading it first if need be; null when it cannot be loaded.
const Functions* loaded_functions();

// An option's one argument: a number, a pointer to data (a text, a list, an object, a
// blob) or a callback, as the option's number says.
using Callback = void (*)();
using OptionValue = std::variant<long, const void*, Callback>;

// Calls the library's curl_easy_setopt with `value`, passed as the type that `option` takes;
// CURLE_BAD_FUNCTION_ARGUMENT, without calling it, when `value` is of another kind or the
// option takes a curl_off_t, which the client sets none of.
CURLcode forward_setopt(const Functions& f, CURL* handle, CURLoption option, const OptionValue& value);

}  // namespace kabuk::net::curl_loader

// libcurl's functions as the HTTP client calls them, under names of the program's own: the
// program defines none of libcurl's names, so a library in the process that links libcurl
// itself always reaches its own. Each goes to its counterpart in the loaded library, loading
// it when it is not loaded yet; when it cannot be loaded, each answers as libcurl does for a
// failed set-up, so a request fails as a value. The calls are typed: an information item or
// option of another type than the argument's is refused (CURLE_BAD_FUNCTION_ARGUMENT).
namespace kabuk::net::curl {

CURLcode global_init(long flags);
CURL* easy_init();
void easy_cleanup(CURL* handle);
CURLcode easy_perform(CURL* handle);
const char* easy_strerror(CURLcode code);
curl_slist* slist_append(curl_slist* list, const char* text);
void slist_free_all(curl_slist* list);
CURLcode easy_getinfo(CURL* handle, CURLINFO info, long* out);
CURLcode easy_getinfo(CURL* handle, CURLINFO info, char** out);

// Where every option is set: in the program, passed on to the loaded library. It is defined
// in a file of its own (curl_setopt.cpp) so that a test build can link its own definition
// instead; that file must hold nothing else.
CURLcode set_option(CURL* handle, CURLoption option, const curl_loader::OptionValue& value);

inline CURLcode easy_setopt(CURL* handle, CURLoption option, long value) { return set_option(handle, option, value); }
inline CURLcode easy_setopt(CURL* handle, CURLoption option, const void* value) {
  return set_option(handle, option, value);
}
template <typename R, typename... A>
CURLcode easy_setopt(CURL* handle, CURLoption option, R (*callback)(A...)) {
  return set_option(handle, option, reinterpret_cast<curl_loader::Callback>(callback));
}

}  // namespace kabuk::net::curl
