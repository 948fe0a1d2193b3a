// The test builds' set_option, in place of the program's (src/net/curl_setopt.cpp): it
// records each option while a ScopedCurlOptions lives, answers for the options that one
// names, and passes the rest on to the loaded library as the program's does.
#include "support/curl_options.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace kabuk::test {
namespace {

struct Recording {
  std::vector<CURLoption> answered;
  CURLcode answer = CURLE_OK;
  std::vector<SetOption> set;
};

std::mutex lock;
std::optional<Recording> recording;

bool is_trust_option(CURLoption option) {
  return option == CURLOPT_CAINFO || option == CURLOPT_PROXY_CAINFO || option == CURLOPT_CAPATH ||
         option == CURLOPT_PROXY_CAPATH;
}

// Records `option` with its value; the answer to give instead of libcurl's, if the
// recording names the option.
std::optional<CURLcode> record(CURLoption option, const net::curl_loader::OptionValue& value) {
  std::lock_guard guard(lock);
  if (!recording) return std::nullopt;
  SetOption entry{option, std::nullopt, std::nullopt};
  if (is_trust_option(option)) {
    const void* const* path = std::get_if<const void*>(&value);
    if (path && *path) entry.text = static_cast<const char*>(*path);
  }
  if (const long* number = std::get_if<long>(&value)) entry.number = *number;
  recording->set.push_back(std::move(entry));
  const auto& answered = recording->answered;
  if (std::find(answered.begin(), answered.end(), option) != answered.end()) return recording->answer;
  return std::nullopt;
}

}  // namespace

ScopedCurlOptions::ScopedCurlOptions(std::vector<CURLoption> answered, CURLcode answer) {
  std::lock_guard guard(lock);
  if (recording) throw std::logic_error("options are recorded already");
  recording.emplace(Recording{std::move(answered), answer, {}});
}

ScopedCurlOptions::~ScopedCurlOptions() {
  std::lock_guard guard(lock);
  recording.reset();
}

std::vector<SetOption> ScopedCurlOptions::of(CURLoption option) const {
  std::lock_guard guard(lock);
  std::vector<SetOption> found;
  for (const auto& s : recording->set)
    if (s.option == option) found.push_back(s);
  return found;
}

}  // namespace kabuk::test

namespace kabuk::net::curl {

CURLcode set_option(CURL* handle, CURLoption option, const curl_loader::OptionValue& value) {
  const curl_loader::Functions* c = curl_loader::loaded_functions();
  if (!c) return CURLE_FAILED_INIT;
  if (auto answer = test::record(option, value)) return *answer;
  return curl_loader::forward_setopt(*c, handle, option, value);
}

}  // namespace kabuk::net::curl
