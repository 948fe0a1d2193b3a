// HTTP/1.1 client over libcurl: TLS against the system's trusted roots, proxies from
// the environment, redirects followed, no time-out. The trust store is not taken from the
// environment: only the system's roots are trusted.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"

namespace kabuk::net {

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};
using Headers = std::vector<Header>;

struct HttpError {
  enum class Kind { builder, request, redirect, body, decode };
  Kind kind = Kind::request;
  std::string url;     // the address of the failed request (empty for builder errors)
  std::string detail;  // the transport's own reason, for diagnostics only
  // For body errors: the status of the response whose body broke off (0 when unknown).
  long status = 0;
  // "builder error", "error sending request for url (URL)", "error following redirect for
  // url (URL)", "request or response body error for url (URL)", "error decoding response
  // body for url (URL)".
  std::string display() const;
};

struct Response {
  long status = 0;
  Headers headers;                              // as received, in order
  std::optional<std::uint64_t> content_length;  // a numeric Content-Length, if given
  std::string body;                             // empty when the caller streamed it
  std::string url;                              // the address answered, after redirects
};

struct ClientOptions {
  std::string user_agent;
};

class HttpClient {
 public:
  static expected<HttpClient, HttpError> build(ClientOptions options);

  // GET `url` with `headers` (an "Accept" among them replaces the default "*/*").
  // `on_status` is called once, as soon as the final response's header block is complete
  // and before any of its body is read; returning false from it ends the transfer there
  // (a body error carrying the status). Without `on_chunk` the body is collected into
  // Response::body. With it, each part of the body is handed over as it arrives and
  // Response::body stays empty. Returning false from `on_chunk` stops the transfer.
  using StatusCallback = std::function<bool(long status, std::optional<std::uint64_t> content_length)>;
  using ChunkCallback = std::function<bool(std::span<const char> part)>;
  expected<Response, HttpError> get(const std::string& url, const Headers& headers,
                                    const StatusCallback& on_status = {},
                                    const ChunkCallback& on_chunk = {}) const;

  const ClientOptions& options() const { return options_; }

 private:
  explicit HttpClient(ClientOptions o) : options_(std::move(o)) {}
  ClientOptions options_;
};

// The standard reason phrase of an HTTP status code, or nullopt for a code without one.
std::optional<std::string_view> reason_phrase(long status);

}  // namespace kabuk::net
