// Where the HTTP client sets libcurl's options: passed on to the loaded library. Alone in
// its file, so that a test build can link a definition of its own in its place (one that
// records the options a request sets); any other symbol here would be defined twice there.
#include "net/curl_loader.h"

namespace kabuk::net::curl {

CURLcode set_option(CURL* handle, CURLoption option, const curl_loader::OptionValue& value) {
  const curl_loader::Functions* c = curl_loader::loaded_functions();
  return c ? curl_loader::forward_setopt(*c, handle, option, value) : CURLE_FAILED_INIT;
}

}  // namespace kabuk::net::curl
