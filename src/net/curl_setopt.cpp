// libcurl's curl_easy_setopt as the HTTP client calls it: passed on to the loaded library.
// Alone in its file, so that a test build can link a definition of its own in its place
// (one that records the options a request sets); any other symbol here would be defined
// twice there.
#define CURL_DISABLE_TYPECHECK
#include <cstdarg>

#include "net/curl_loader.h"

extern "C" CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  const kabuk::net::curl_loader::Functions* c = kabuk::net::curl_loader::loaded_functions();
  if (!c) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  const CURLcode rc = kabuk::net::curl_loader::forward_setopt(*c, handle, option, args);
  va_end(args);
  return rc;
}
