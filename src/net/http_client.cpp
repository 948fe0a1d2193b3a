#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <memory>
#include <mutex>

#include "net/curl_loader.h"
#include "net/proxy.h"
#include "net/trust_store.h"

namespace kabuk::net {
namespace {

constexpr std::string_view kBuilderError = "builder error";
constexpr std::string_view kRequestError = "error sending request";
constexpr std::string_view kRedirectError = "error following redirect";
constexpr std::string_view kBodyError = "request or response body error";
constexpr std::string_view kDecodeError = "error decoding response body";
constexpr std::string_view kForUrl = " for url (";

constexpr long kMaxRedirects = 10;
constexpr std::string_view kDefaultAccept = "*/*";

constexpr std::string_view kNotInitialised = "the transport could not be initialised";
constexpr std::string_view kNoTrustStore = "no trust store of the system is known";
constexpr std::string_view kFolderUnreadable =
    "the TLS library reads no folder of certificates, and the system's trust store is only a folder";
constexpr std::string_view kOptionRefused = "the transport refused an option";

// Where the distributions keep the system's roots, for a libcurl built without a default
// of its own. A fixed list, never taken from the environment; constant, so nothing of it is
// made before main.
constexpr const char* kStandardBundles[] = {
    "/etc/ssl/certs/ca-certificates.crt",      // Debian, Ubuntu, Arch, Gentoo
    "/etc/pki/tls/certs/ca-bundle.crt",        // Fedora, RHEL
    "/etc/ssl/ca-bundle.pem",                  // openSUSE
    "/var/lib/ca-certificates/ca-bundle.pem",  // openSUSE, later
    "/etc/ssl/cert.pem",                       // Alpine, Void
};
constexpr const char* kStandardFolders[] = {"/etc/ssl/certs"};

// libcurl loaded and initialised. Only a success is kept: when the library cannot be loaded,
// the next client looks for it again, so one installed meanwhile is found without a restart.
expected<void, std::string> transport_ready() {
  auto loaded = curl_loader::library().load();
  if (!loaded) return unexpected(std::move(loaded).error());
  static std::mutex lock;
  static bool initialised = false;
  std::lock_guard guard(lock);
  if (!initialised) initialised = curl::global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) return unexpected(std::string(kNotInitialised));
  return {};
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool iequals(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

// A header name is an RFC 9110 token; a value holds no CR, LF or NUL.
bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  static constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || kSpecials.find(c) != std::string_view::npos;
  });
}

bool valid_header_value(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// The scheme of an absolute URL, lower-case, or "" when there is none.
std::string url_scheme(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string_view s = url.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(s[0]))) return {};
  for (char c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
  }
  return lower(s);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl::easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl::slist_free_all(l); }
};

struct Transfer {
  Headers headers;  // of the response being received
  long line_status = 0;  // from the status line of the response being received
  // The header block of a response that is not an interim or followed one is complete.
  bool headers_done = false;
  bool status_reported = false;
  bool stopped_by_receiver = false;
  std::string body;
  CURL* curl = nullptr;
  const HttpClient::StatusCallback* on_status = nullptr;
  const HttpClient::ChunkCallback* on_chunk = nullptr;

  std::optional<std::uint64_t> content_length() const {
    for (const auto& h : headers) {
      if (iequals(h.name, "content-length")) {
        std::uint64_t n = 0;
        const char* b = h.value.data();
        const char* e = b + h.value.size();
        auto [p, ec] = std::from_chars(b, e, n);
        if (ec == std::errc() && p == e && !h.value.empty()) return n;
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  long status() const {
    long code = 0;
    curl::easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    return code;
  }

  // Reports the status once; false when the receiver wants the transfer stopped.
  bool report_status() {
    if (status_reported) return true;
    status_reported = true;
    if (on_status && *on_status && !(*on_status)(status(), content_length())) {
      stopped_by_receiver = true;
      return false;
    }
    return true;
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
    // A new response begins (after a redirect, a 1xx or a proxy's CONNECT answer).
    t->headers.clear();
    t->headers_done = false;
    t->line_status = 0;
    std::size_t sp = line.find(' ');
    if (sp != std::string_view::npos) {
      std::string_view code = line.substr(sp + 1, 3);
      long n = 0;
      auto [p, ec] = std::from_chars(code.data(), code.data() + code.size(), n);
      if (ec == std::errc() && p == code.data() + code.size()) t->line_status = n;
    }
    return size * count;
  }
  std::string_view content = trim(line);
  if (content.empty()) {
    const long s = t->line_status;
    const bool interim = s >= 100 && s < 200;
    const bool followed = s >= 300 && s < 400 && s != 304 &&
                          std::any_of(t->headers.begin(), t->headers.end(),
                                      [](const Header& h) { return iequals(h.name, "location"); });
    t->headers_done = !interim && !followed;
    // The receiver decides on the status before any of the body is read, so a body it
    // does not want (a refusal's, say) is never taken in, however long it is.
    if (t->headers_done && !t->report_status()) return 0;
    return size * count;
  }
  std::size_t colon = content.find(':');
  if (colon != std::string_view::npos) {
    t->headers.push_back({std::string(trim(content.substr(0, colon))),
                          std::string(trim(content.substr(colon + 1)))});
  }
  return size * count;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (!t->report_status()) return 0;
  if (t->on_chunk && *t->on_chunk) {
    if (!(*t->on_chunk)(std::span<const char>(data, n))) {
      t->stopped_by_receiver = true;
      return 0;
    }
    return n;
  }
  t->body.append(data, n);
  return n;
}

struct TrustStore {
  std::optional<std::string> file;  // a bundle of certificates (PEM)
  std::optional<std::string> dir;   // a hashed folder of certificates
};

std::optional<std::string> first_existing(const std::vector<std::string>& places, bool folders) {
  for (const auto& p : places) {
    std::error_code ec;
    if (folders ? std::filesystem::is_directory(p, ec) : std::filesystem::is_regular_file(p, ec)) return p;
  }
  return std::nullopt;
}

// The system's roots are where this libcurl build was told they are: its default bundle
// and folder. A build told neither gets the first bundle and the first folder that exist of
// the distributions' standard places.
TrustStore choose_trust_store(const TrustLookup& lookup) {
  TrustStore t;
  if (!lookup.reported_bundle.empty() || !lookup.reported_folder.empty()) {
    if (!lookup.reported_bundle.empty()) t.file = lookup.reported_bundle;
    if (!lookup.reported_folder.empty()) t.dir = lookup.reported_folder;
    return t;
  }
  t.file = first_existing(lookup.bundles, false);
  t.dir = first_existing(lookup.folders, true);
  return t;
}

// Gives `store` to the handle as its only roots, for the origin and for a proxy alike: its
// bundle and its folder, and none where it has none. So a bundle or folder of libcurl's own
// that is not part of the store is cleared, and nothing falls back to the TLS library's
// defaults, which its environment variables (SSL_CERT_FILE, SSL_CERT_DIR) can redirect. A
// TLS back-end that reads no folders refuses the folder options (CURLE_NOT_BUILT_IN): it
// then trusts the bundle alone, and has no folder of its own to clear; a store that is
// nothing but a folder cannot be used there.
expected<void, std::string_view> apply_trust_store(CURL* c, const TrustStore& store) {
  if (!store.file && !store.dir) return unexpected(kNoTrustStore);
  const char* file = store.file ? store.file->c_str() : nullptr;
  const char* dir = store.dir ? store.dir->c_str() : nullptr;
  for (CURLoption option : {CURLOPT_CAINFO, CURLOPT_PROXY_CAINFO}) {
    if (curl::easy_setopt(c, option, file) != CURLE_OK) return unexpected(kOptionRefused);
  }
  for (CURLoption option : {CURLOPT_CAPATH, CURLOPT_PROXY_CAPATH}) {
    const CURLcode rc = curl::easy_setopt(c, option, dir);
    if (rc == CURLE_NOT_BUILT_IN) {
      if (!store.file) return unexpected(kFolderUnreadable);
      break;
    }
    if (rc != CURLE_OK) return unexpected(kOptionRefused);
  }
  return {};
}

HttpError make_error(HttpError::Kind kind, std::string url, std::string detail) {
  HttpError e;
  e.kind = kind;
  e.url = std::move(url);
  e.detail = std::move(detail);
  return e;
}

}  // namespace

TrustLookup system_trust_lookup(CURL* c) {
  TrustLookup lookup;
  char* file = nullptr;
  char* dir = nullptr;
  if (curl::easy_getinfo(c, CURLINFO_CAINFO, &file) == CURLE_OK && file) lookup.reported_bundle = file;
  if (curl::easy_getinfo(c, CURLINFO_CAPATH, &dir) == CURLE_OK && dir) lookup.reported_folder = dir;
  lookup.bundles.assign(std::begin(kStandardBundles), std::end(kStandardBundles));
  lookup.folders.assign(std::begin(kStandardFolders), std::end(kStandardFolders));
  return lookup;
}

std::string HttpError::display() const {
  std::string_view head;
  switch (kind) {
    case Kind::builder: return std::string(kBuilderError);
    case Kind::request: head = kRequestError; break;
    case Kind::redirect: head = kRedirectError; break;
    case Kind::body: head = kBodyError; break;
    case Kind::decode: head = kDecodeError; break;
  }
  if (url.empty() && kind == Kind::body) return std::string(head);
  return std::string(head) + std::string(kForUrl) + url + ")";
}

expected<HttpClient, HttpError> HttpClient::build(ClientOptions options) {
  if (auto ready = transport_ready(); !ready) {
    return unexpected(make_error(HttpError::Kind::builder, {}, std::move(ready).error()));
  }
  if (!valid_header_value(options.user_agent)) {
    return unexpected(make_error(HttpError::Kind::builder, {}, "invalid User-Agent value"));
  }
  std::unique_ptr<CURL, CurlDeleter> probe(curl::easy_init());
  if (!probe) return unexpected(make_error(HttpError::Kind::builder, {}, std::string(kNotInitialised)));
  return HttpClient(std::move(options));
}

expected<Response, HttpError> HttpClient::get(const std::string& url, const Headers& headers,
                                              const StatusCallback& on_status,
                                              const ChunkCallback& on_chunk) const {
  using Kind = HttpError::Kind;
  const std::string scheme = url_scheme(url);
  if (scheme != "http" && scheme != "https") {
    return unexpected(make_error(Kind::builder, url, "the URL's scheme is not http or https"));
  }
  if (url.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    return unexpected(make_error(Kind::builder, url, "the URL holds a control character"));
  }

  std::unique_ptr<curl_slist, SlistDeleter> list;
  bool has_accept = false;
  for (const auto& h : headers) {
    if (!valid_header_name(h.name) || !valid_header_value(h.value)) {
      return unexpected(make_error(Kind::builder, url, "invalid header " + h.name));
    }
    if (iequals(h.name, "accept")) has_accept = true;
  }
  auto append = [&list](const std::string& line) {
    curl_slist* next = curl::slist_append(list.get(), line.c_str());
    if (!next) return false;
    list.release();
    list.reset(next);
    return true;
  };
  if (!has_accept && !append("Accept: " + std::string(kDefaultAccept))) {
    return unexpected(make_error(Kind::builder, url, "out of memory"));
  }
  for (const auto& h : headers) {
    // "Name;" is the transport's way of sending a header with an empty value.
    std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    if (!append(line)) return unexpected(make_error(Kind::builder, url, "out of memory"));
  }

  std::unique_ptr<CURL, CurlDeleter> curl(curl::easy_init());
  if (!curl) return unexpected(make_error(Kind::builder, url, std::string(kNotInitialised)));
  CURL* c = curl.get();

  Transfer t;
  t.curl = c;
  t.on_status = &on_status;
  t.on_chunk = &on_chunk;

  const ProxyChoice proxy = choose_proxy(scheme, process_env);
  // Read from the new handle, before anything is set on it.
  const TrustStore trust = choose_trust_store(trust_lookup(c));
  char error_buffer[CURL_ERROR_SIZE] = {0};

  bool setup_ok =
      curl::easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK &&
      curl::easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer) == CURLE_OK &&
      curl::easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      curl::easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
      curl::easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
      curl::easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) == CURLE_OK &&
      curl::easy_setopt(c, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
      curl::easy_setopt(c, CURLOPT_USERAGENT, options_.user_agent.c_str()) == CURLE_OK &&
      curl::easy_setopt(c, CURLOPT_HTTPHEADER, list.get()) == CURLE_OK &&
      curl::easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
      curl::easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK &&
      curl::easy_setopt(c, CURLOPT_TIMEOUT, 0L) == CURLE_OK &&
      curl::easy_setopt(c, CURLOPT_PROXY, proxy.proxy.c_str()) == CURLE_OK &&
      curl::easy_setopt(c, CURLOPT_NOPROXY, proxy.no_proxy.c_str()) == CURLE_OK &&
      curl::easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
      curl::easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
      curl::easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
      curl::easy_setopt(c, CURLOPT_PROXY_SSL_VERIFYPEER, 1L) == CURLE_OK &&
      curl::easy_setopt(c, CURLOPT_PROXY_SSL_VERIFYHOST, 2L) == CURLE_OK &&
      curl::easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
      curl::easy_setopt(c, CURLOPT_HEADERDATA, &t) == CURLE_OK &&
      curl::easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write) == CURLE_OK &&
      curl::easy_setopt(c, CURLOPT_WRITEDATA, &t) == CURLE_OK;
  if (!setup_ok) return unexpected(make_error(Kind::builder, url, std::string(kOptionRefused)));
  if (auto trusted = apply_trust_store(c, trust); !trusted) {
    return unexpected(make_error(Kind::builder, url, std::string(trusted.error())));
  }

  const CURLcode rc = curl::easy_perform(c);

  char* effective = nullptr;
  curl::easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
  // The address last asked: the original one, or where redirects led.
  std::string failed_url = effective ? effective : url;
  long redirects = 0;
  curl::easy_getinfo(c, CURLINFO_REDIRECT_COUNT, &redirects);
  std::string detail = error_buffer[0] ? error_buffer : curl::easy_strerror(rc);

  if (rc != CURLE_OK) {
    if (t.stopped_by_receiver) {
      HttpError e = make_error(Kind::body, failed_url, "the receiver stopped the transfer");
      e.status = t.status();
      return unexpected(std::move(e));
    }
    switch (rc) {
      case CURLE_TOO_MANY_REDIRECTS:
        return unexpected(make_error(Kind::redirect, failed_url, detail));
      case CURLE_URL_MALFORMAT:
      case CURLE_UNSUPPORTED_PROTOCOL:
        // A broken Location, or one that leaves http and https.
        if (redirects > 0 || failed_url != url)
          return unexpected(make_error(Kind::redirect, failed_url, detail));
        return unexpected(make_error(Kind::builder, url, detail));
      default:
        break;
    }
    // Once the final response's header block is complete, what breaks is the body.
    if (t.headers_done) {
      HttpError e = make_error(Kind::body, failed_url, detail);
      e.status = t.status();
      return unexpected(std::move(e));
    }
    return unexpected(make_error(Kind::request, failed_url, detail));
  }

  if (!t.report_status()) {
    HttpError e = make_error(Kind::body, failed_url, "the receiver stopped the transfer");
    e.status = t.status();
    return unexpected(std::move(e));
  }
  Response r;
  r.url = failed_url;
  r.status = t.status();
  r.content_length = t.content_length();
  r.headers = std::move(t.headers);
  r.body = std::move(t.body);
  return r;
}

std::optional<std::string_view> reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return std::nullopt;
  }
}

}  // namespace kabuk::net
