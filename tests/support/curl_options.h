// Test builds' view of what the HTTP client asks of libcurl: the options each request sets,
// recorded by a set_option of the tests' own (kabuk_test_curl_options, linked in place
// of the program's src/net/curl_setopt.cpp), which can also answer for chosen options as a
// libcurl of another build would. And the loader's names, for a test that makes a library
// missing, then present.
#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/curl_loader.h"

namespace kabuk::net::curl_loader {

struct LoaderTestAccess {
  static void set_names(Loader& loader, std::vector<std::string> names) {
    std::lock_guard guard(loader.lock_);
    loader.names_ = std::move(names);
  }
};

}  // namespace kabuk::net::curl_loader

namespace kabuk::test {

// One option as a request set it.
struct SetOption {
  CURLoption option;
  // For a trust option (CURLOPT_CAINFO, CURLOPT_PROXY_CAINFO, CURLOPT_CAPATH,
  // CURLOPT_PROXY_CAPATH): the path it was set to, nullopt for none.
  std::optional<std::string> text;
  // For an option that takes a number (a long): its value.
  std::optional<long> number;
};

// While it lives: every option set through curl::set_option, on any thread, is recorded in
// order; the options in `answered` are not passed on, and `answer` is libcurl's answer to
// them. One at a time.
class ScopedCurlOptions {
 public:
  explicit ScopedCurlOptions(std::vector<CURLoption> answered = {}, CURLcode answer = CURLE_OK);
  ~ScopedCurlOptions();
  ScopedCurlOptions(const ScopedCurlOptions&) = delete;
  ScopedCurlOptions& operator=(const ScopedCurlOptions&) = delete;

  // The settings of `option`, in order.
  std::vector<SetOption> of(CURLoption option) const;
};

}  // namespace kabuk::test
