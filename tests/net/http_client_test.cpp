/*
 * Tests HttpClient's get against local TestServer instances whose routes are described as JSON:
 * the fixed request it sends, how the response is collected or streamed, how redirects, error
 * statuses and broken bodies are classed as HttpError kinds, how the TLS trust store is chosen,
 * and how proxies are taken from the environment. One TestPki authority is made per suite and
 * shared by every server and by each test's IsolatedNetworkEnv. ScopedCurlOptions records, and can
 * refuse, the libcurl options a request sets, and ScopedTrustLookup replaces the trust store
 * report for its lifetime. Both must exist before the request they observe or steer is made.
 */
#include "net/http_client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

#include "support/curl_options.h"
#include "support/test_server.h"

namespace kabuk::net {
namespace {

using nlohmann::json;
using test::ScopedEnv;
using test::TestPki;
using test::TestServer;

// Passed to HttpClient::build by client() and checked verbatim as the User-Agent the server
// receives.
constexpr const char* kUserAgent = "kabuk-test-agent/1.2.3";

// Every test runs with no proxy variables and with the test CA as the trust store.
class HttpClientTest : public ::testing::Test {
 protected:
  // The authority is built once for the whole suite so that every server and environment trusts
  // the same CA; it stays alive until TearDownTestSuite deletes it.
  static void SetUpTestSuite() { pki_ = new TestPki("Kabuk Net Test"); }
  static void TearDownTestSuite() {
    delete pki_;
    pki_ = nullptr;
  }

  // env_ is optional because it can only be built once the suite-level pki_ exists; emplacing it
  // here gives each test a fresh environment that ends with the fixture.
  void SetUp() override { env_.emplace(*pki_); }

  // EXPECT rather than ASSERT is used because gtest's fatal assertions cannot appear in a function
  // that returns a value; a failed build is recorded and value() is then taken anyway.
  HttpClient client() {
    auto c = HttpClient::build({kUserAgent});
    EXPECT_TRUE(c.has_value());
    return std::move(c).value();
  }

  static TestPki* pki_;
  // Holds the per-test environment that SetUp emplaces; TrustStoreTest changes its trust settings
  // again after it is built.
  std::optional<test::IsolatedNetworkEnv> env_;
};
TestPki* HttpClientTest::pki_ = nullptr;

// A loopback port with nothing listening on it.
int closed_port() {
  // The zeroed sockaddr_in has port 0, so bind lets the kernel pick a free port, and getsockname
  // then reads back which one it chose.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  // Closing the socket frees the port with no listener on it, so a connection made soon after is
  // refused, unless another process takes the port in between.
  close(s);
  return port;
}

TEST_F(HttpClientTest, GetSendsTheFixedRequestAndCollectsTheResponse) {
  TestServer server({{"/x", {{"status", 200},
                             {"headers", json::array({json::array({"X-One", "1"}),
                                                      json::array({"X-Two", "two words"})})},
                             {"body", "hello body"}}}},
                    pki_);
  // An empty header list, so only the client's own default headers are sent.
  auto r = client().get(server.url("/x"), {});
  ASSERT_TRUE(r.has_value()) << r.error().display() << " / " << r.error().detail;
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "hello body");
  EXPECT_EQ(r->url, server.url("/x"));
  ASSERT_TRUE(r->content_length.has_value());
  // 10 is the byte count of "hello body", which the server announced as Content-Length.
  EXPECT_EQ(*r->content_length, 10u);
  // Response headers in the order the server sent them.
  std::vector<std::string> names;
  for (const auto& h : r->headers) names.push_back(h.name);
  // names mirrors r->headers entry for entry, so iterator order gives header order and an offset
  // gives an index into r->headers.
  auto one = std::find(names.begin(), names.end(), "X-One");
  auto two = std::find(names.begin(), names.end(), "X-Two");
  ASSERT_NE(one, names.end());
  ASSERT_NE(two, names.end());
  // Comparing the iterators checks that X-One came before X-Two, as the server sent them.
  EXPECT_LT(one, two);
  EXPECT_EQ(r->headers[two - names.begin()].value, "two words");

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/x");
  EXPECT_EQ(seen[0].version, "HTTP/1.1");
  EXPECT_EQ(seen[0].header("User-Agent"), kUserAgent);
  EXPECT_EQ(seen[0].header("Accept"), "*/*");
  // Nothing else than the host, the agent and Accept.
  for (const auto& [name, value] : seen[0].headers) {
    // Any additional header the client added, such as an Accept-Encoding, would fail here and be
    // printed with its value.
    EXPECT_TRUE(name == "Host" || name == "User-Agent" || name == "Accept") << name << ": " << value;
  }
}

// A request has no time-out: the whole transfer may take as long as it takes, and no
// low-speed limit ends one that goes quiet, so a server that never answers keeps it waiting.
TEST_F(HttpClientTest, ARequestHasNoTimeOut) {
  TestServer server({{"/x", {{"body", "x"}}}}, pki_);
  // The recorder has to exist before get so that it sees every option the request sets.
  test::ScopedCurlOptions options;
  auto r = client().get(server.url("/x"), {});
  ASSERT_TRUE(r.has_value()) << r.error().display();
  const auto whole = options.of(CURLOPT_TIMEOUT);
  ASSERT_EQ(whole.size(), 1u);
  // CURLOPT_TIMEOUT is set exactly once, to 0, which libcurl takes as no limit on the whole
  // transfer.
  EXPECT_EQ(whole[0].number, 0L);
  // The millisecond form may go unset, but if it is set it must be 0 as well.
  for (const auto& set : options.of(CURLOPT_TIMEOUT_MS)) EXPECT_EQ(set.number, 0L) << "CURLOPT_TIMEOUT_MS";
  EXPECT_TRUE(options.of(CURLOPT_LOW_SPEED_LIMIT).empty());
  EXPECT_TRUE(options.of(CURLOPT_LOW_SPEED_TIME).empty());
}

TEST_F(HttpClientTest, AGivenAcceptReplacesTheDefaultAndOtherHeadersAreSent) {
  TestServer server({{"/x", {{"body", "{}"}}}}, pki_);
  // The Accept given here is spelled in lower case, so replacing the default has to match the
  // header name regardless of case.
  auto r = client().get(server.url("/x"), {{"accept", "application/json"}, {"X-Extra", "v"}, {"X-Empty", ""}});
  ASSERT_TRUE(r.has_value()) << r.error().display();
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  int accepts = 0;
  for (const auto& [name, value] : seen[0].headers) {
    if (name == "Accept" || name == "accept") {
      ++accepts;
      EXPECT_EQ(value, "application/json");
    }
  }
  EXPECT_EQ(accepts, 1);
  EXPECT_EQ(seen[0].header("X-Extra"), "v");
  // A header given with an empty value arrives, with an empty value.
  EXPECT_EQ(seen[0].header("X-Empty"), "");
}

TEST_F(HttpClientTest, ErrorStatusesAreResponsesNotErrors) {
  TestServer server({{"/gone", {{"status", 410}, {"body", "gone"}}},
                     {"/empty", {{"status", 204}}}},
                    pki_);
  auto c = client();
  // The server has no route for this path and answers 404; the client still returns a Response
  // rather than an error.
  auto missing = c.get(server.url("/nothing-here"), {});
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->status, 404);
  auto gone = c.get(server.url("/gone"), {});
  ASSERT_TRUE(gone.has_value());
  EXPECT_EQ(gone->status, 410);
  EXPECT_EQ(gone->body, "gone");
  auto empty = c.get(server.url("/empty"), {});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->status, 204);
  EXPECT_EQ(empty->body, "");
}

TEST_F(HttpClientTest, StreamingHandsOverEveryPartAfterTheStatus) {
  test::TempDir dir;
  std::string big;
  // 300000 bytes cycling through a to z, large enough that it arrives in more than one chunk and
  // that any lost or reordered part would change the text.
  for (int i = 0; i < 300000; ++i) big += static_cast<char>('a' + i % 26);
  test::write_file(dir.path() / "big", big);
  // The body is served from a file through body_file instead of being placed inline in the route
  // JSON.
  TestServer server({{"/big", {{"body_file", (dir.path() / "big").string()}}}}, pki_);
  int status_calls = 0;
  long seen_status = 0;
  std::optional<std::uint64_t> seen_length;
  std::string collected;
  int chunks_before_status = 0;
  auto r = client().get(
      server.url("/big"), {},
      [&](long status, std::optional<std::uint64_t> length) {
        ++status_calls;
        seen_status = status;
        seen_length = length;
        // Returning true lets the transfer go on to the body.
        return true;
      },
      [&](std::span<const char> part) {
        // Counts chunks that arrive before the status receiver has been called; the test needs the
        // count to stay zero.
        if (status_calls == 0) ++chunks_before_status;
        collected.append(part.data(), part.size());
        return true;
      });
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(status_calls, 1);
  EXPECT_EQ(chunks_before_status, 0);
  EXPECT_EQ(seen_status, 200);
  // The status receiver gets the announced length, 300000 here.
  EXPECT_EQ(seen_length, std::optional<std::uint64_t>(big.size()));
  EXPECT_EQ(collected, big);
  // When a chunk receiver is given, the body goes only to it and Response::body stays empty,
  // though status is still filled in.
  EXPECT_TRUE(r->body.empty());
  EXPECT_EQ(r->status, 200);
}

TEST_F(HttpClientTest, StatusIsReportedForAnEmptyBodyToo) {
  TestServer server({{"/e", {{"status", 204}}}}, pki_);
  int calls = 0;
  long status = 0;
  // A 204 carries no body, so the chunk receiver may never run; the status receiver must still be
  // called once.
  auto r = client().get(server.url("/e"), {},
                        [&](long s, std::optional<std::uint64_t>) { ++calls; status = s; return true; },
                        [&](std::span<const char>) { return true; });
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(status, 204);
}

// An interim answer that nothing asked for (100 Continue, 103 Early Hints) is passed over:
// the receiver hears of the final status alone, once, with the final answer's length, and
// the response is the final one.
TEST_F(HttpClientTest, InterimAnswersArePassedOver) {
  TestServer server({{"/ok", {{"interim", {100, 103}}, {"headers", {{"X-Final", "1"}}}, {"body", "final"}}},
                     {"/refused", {{"interim", {100}}, {"status", 404}, {"body", "none here"}}}},
                    pki_);
  struct Case {
    const char* path;
    long status;
    std::uint64_t length;
  };
  // Expected lengths are those of the final bodies: "final" is 5 bytes and "none here" is 9.
  const Case cases[] = {{"/ok", 200, 5}, {"/refused", 404, 9}};
  auto c = client();
  for (const auto& [path, status, length] : cases) {
    std::vector<std::pair<long, std::optional<std::uint64_t>>> reported;
    std::string body;
    auto r = c.get(
        server.url(path), {},
        [&](long s, std::optional<std::uint64_t> l) {
          reported.emplace_back(s, l);
          // Returning false for the 404 turns the request into a body error that carries the
          // status, and no body chunk is handed over.
          return s == 200;  // as the updater does: a refusal's body is not wanted
        },
        [&](std::span<const char> part) {
          body.append(part.data(), part.size());
          return true;
        });
    ASSERT_EQ(reported.size(), 1u) << path;
    EXPECT_EQ(reported[0].first, status) << path;
    EXPECT_EQ(reported[0].second, std::optional<std::uint64_t>(length)) << path;
    if (status == 200) {
      ASSERT_TRUE(r.has_value()) << path << ": " << r.error().display() << " / " << r.error().detail;
      EXPECT_EQ(r->status, 200);
      EXPECT_EQ(body, "final");
      bool final_header = false;
      for (const auto& h : r->headers) {
        // No header named X-Interim may appear among the response headers, and X-Final from the
        // final answer must be present.
        EXPECT_NE(h.name, "X-Interim") << h.value;
        final_header = final_header || h.name == "X-Final";
      }
      EXPECT_TRUE(final_header);
    } else {
      ASSERT_FALSE(r.has_value()) << path;
      EXPECT_EQ(r.error().kind, HttpError::Kind::body) << path;
      EXPECT_EQ(r.error().status, status) << path;
      EXPECT_EQ(body, "") << path;
    }
  }
}

// A Content-Length is a length only when it is wholly digits.
TEST_F(HttpClientTest, AContentLengthThatIsNotWhollyDigitsGivesNoLength) {
  struct Case {
    const char* path;
    const char* header;
    std::optional<std::uint64_t> length;
  };
  // Each route sends the same 5-byte body "hello"; only the all-digits header "5" counts as a
  // length, while "5abc" and "5 5" give none.
  const Case cases[] = {{"/digits", "5", 5}, {"/letters", "5abc", std::nullopt}, {"/space", "5 5", std::nullopt}};
  json routes = json::object();
  // The Content-Length given in each route's headers replaces the one the server would compute.
  for (const auto& c : cases) routes[c.path] = {{"headers", {{"Content-Length", c.header}}}, {"body", "hello"}};
  TestServer server(routes, pki_);
  auto c = client();
  for (const auto& [path, header, length] : cases) {
    // 12345 is a sentinel: if the status receiver were never called, the check below would fail
    // instead of passing as if nullopt had been reported.
    std::optional<std::uint64_t> reported = 12345;
    auto r = c.get(
        server.url(path), {},
        [&](long, std::optional<std::uint64_t> l) {
          reported = l;
          return true;
        },
        [](std::span<const char>) { return true; });
    ASSERT_TRUE(r.has_value()) << header << ": " << r.error().display() << " / " << r.error().detail;
    EXPECT_EQ(reported, length) << header;
    EXPECT_EQ(r->content_length, length) << header;
  }
}

TEST_F(HttpClientTest, TheReceiverCanStopTheTransfer) {
  TestServer server({{"/x", {{"body", std::string(100000, 'z')}}}}, pki_);
  auto c = client();
  // The status receiver is left empty; a chunk receiver that returns false ends the transfer as a
  // body error.
  auto by_chunk = c.get(server.url("/x"), {}, {}, [](std::span<const char>) { return false; });
  ASSERT_FALSE(by_chunk.has_value());
  EXPECT_EQ(by_chunk.error().kind, HttpError::Kind::body);
  EXPECT_EQ(by_chunk.error().display(), "request or response body error for url (" + server.url("/x") + ")");
  // Refusing at the status receiver stops the transfer just as a refused chunk does, with the same
  // error kind.
  auto by_status = c.get(server.url("/x"), {}, [](long, std::optional<std::uint64_t>) { return false; },
                         [](std::span<const char>) { return true; });
  ASSERT_FALSE(by_status.has_value());
  EXPECT_EQ(by_status.error().kind, HttpError::Kind::body);
}

TEST_F(HttpClientTest, RedirectsAreFollowedUpToTen) {
  json routes = {{"/final", {{"body", "arrived"}}}};
  // /r0 -> /r1 -> ... -> /r10 -> /final: eleven redirects; /r1 needs exactly ten.
  for (int i = 0; i <= 10; ++i) {
    // Odd i redirect with 301 and even i with 307, so the chain mixes permanent and temporary
    // redirects.
    std::string next = i == 10 ? "/final" : "/r" + std::to_string(i + 1);
    routes["/r" + std::to_string(i)] = {{"redirect", next}, {"status", i % 2 ? 301 : 307}};
  }
  TestServer server(routes, pki_);
  auto c = client();
  // Starting at /r1 takes ten hops (r1 to r2, and so on to r10, then r10 to /final); that is the
  // most allowed.
  auto ten = c.get(server.url("/r1"), {});
  ASSERT_TRUE(ten.has_value()) << ten.error().display() << " / " << ten.error().detail;
  EXPECT_EQ(ten->status, 200);
  EXPECT_EQ(ten->body, "arrived");
  EXPECT_EQ(ten->url, server.url("/final"));
  EXPECT_EQ(server.requests().back().target, "/final");

  // Starting at /r0 adds an eleventh hop, which must fail as a redirect error.
  auto eleven = c.get(server.url("/r0"), {});
  ASSERT_FALSE(eleven.has_value());
  EXPECT_EQ(eleven.error().kind, HttpError::Kind::redirect);
  // rfind with position 0 is a starts-with test, so only the prefix of the text is pinned and the
  // port and path after it are left open.
  EXPECT_EQ(eleven.error().display().rfind("error following redirect for url (https://127.0.0.1:", 0), 0u)
      << eleven.error().display();
}

TEST_F(HttpClientTest, RedirectLoopAndBrokenRedirectsFail) {
  TestServer server({{"/loop", {{"redirect", "/loop"}}},
                     {"/to-ftp", {{"redirect", "ftp://127.0.0.1/file"}}},
                     {"/to-file", {{"redirect", "file:///etc/passwd"}}},
                     {"/to-broken", {{"redirect", "http://[broken/"}}}},
                    pki_);
  auto c = client();
  auto loop = c.get(server.url("/loop"), {});
  ASSERT_FALSE(loop.has_value());
  EXPECT_EQ(loop.error().kind, HttpError::Kind::redirect);
  // For a loop, the error text names the URL that was first requested.
  EXPECT_EQ(loop.error().display(), "error following redirect for url (" + server.url("/loop") + ")");
  // A Location that leaves http and https, or that cannot be read at all, is the
  // redirect's fault, not the request's.
  for (const char* path : {"/to-ftp", "/to-file", "/to-broken"}) {
    auto r = c.get(server.url(path), {});
    ASSERT_FALSE(r.has_value()) << path;
    EXPECT_EQ(r.error().kind, HttpError::Kind::redirect) << path << ": " << r.error().detail;
  }
}

TEST_F(HttpClientTest, UntrustedAndMismatchedCertificatesAreRefused) {
  TestPki other("Kabuk Other");
  TestServer foreign({{"/x", {{"body", "secret"}}}}, &other);
  auto c = client();
  // The certificate was issued by another authority that the client does not trust, so the
  // handshake fails.
  auto r = c.get(foreign.url("/x"), {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, HttpError::Kind::request);
  EXPECT_EQ(r.error().display(), "error sending request for url (" + foreign.url("/x") + ")");
  // The handshake failed before any HTTP request was sent, so the server recorded nothing.
  EXPECT_TRUE(foreign.requests().empty());

  // The certificate names 127.0.0.1 only: the same server under another name fails.
  TestServer own({{"/x", {{"body", "secret"}}}}, pki_);
  std::string by_name = "https://localhost:" + std::to_string(own.port()) + "/x";
  auto mismatch = c.get(by_name, {});
  ASSERT_FALSE(mismatch.has_value());
  EXPECT_EQ(mismatch.error().display(), "error sending request for url (" + by_name + ")");
  EXPECT_TRUE(own.requests().empty());
}

// A folder of certificates as the TLS library reads one: the authority's certificate under
// its hash name.
std::string hashed_folder(const std::filesystem::path& dir, const TestPki& pki) {
  std::filesystem::create_directories(dir);
  // The CA file is copied into the folder under a plain name first; a hash name is then added
  // beside it.
  std::filesystem::copy_file(pki.ca_cert(), dir / "ca.pem");
  // openssl rehash adds the subject-hash names that OpenSSL's folder lookup looks for; if the tool
  // is missing or fails, the check here records it.
  EXPECT_EQ(test::run_program({"openssl", "rehash", dir.string()}), 0);
  return dir.string();
}

// Stands in for libcurl's report of its built-in trust store and for the standard places,
// for the life of the object.
class ScopedTrustLookup {
 public:
  // The override takes effect when the object is built and is cleared to nullopt when it is
  // destroyed, so it covers exactly one case of a loop; copying is disabled so the reset happens
  // only once.
  explicit ScopedTrustLookup(std::optional<TrustLookup> lookup) { set_trust_lookup_for_testing(std::move(lookup)); }
  ~ScopedTrustLookup() { set_trust_lookup_for_testing(std::nullopt); }
  ScopedTrustLookup(const ScopedTrustLookup&) = delete;
  ScopedTrustLookup& operator=(const ScopedTrustLookup&) = delete;
};

// What became of a request to the server of the test authority: each by its exact text.
enum class Outcome { answered, untrusted, no_trust_store, folder_unusable, option_refused, other };

const char* outcome_name(Outcome o) {
  switch (o) {
    case Outcome::answered: return "answered";
    case Outcome::untrusted: return "untrusted";
    case Outcome::no_trust_store: return "no trust store";
    case Outcome::folder_unusable: return "folder unusable";
    case Outcome::option_refused: return "option refused";
    case Outcome::other: return "another failure";
  }
  // Reached only if o holds a value that none of the enumerators name.
  return "?";
}

// The TLS library's word that the server's certificate is not trusted: the OpenSSL build's
// or the GnuTLS build's.
bool certificate_refused(const std::string& detail) {
  // Both checks are starts-with tests on the transport's error detail, one for each of the two TLS
  // libraries' wording.
  return detail.rfind("SSL certificate problem: ", 0) == 0 ||
         detail.rfind("server certificate verification failed", 0) == 0;
}

// Only on failure is detail written, and it is then available for the failure message. A request
// error becomes untrusted only when the detail reads as a certificate refusal. Builder errors are
// matched on their exact detail text, so any change to those texts changes the outcome to other.
Outcome outcome_of(const expected<Response, HttpError>& r, std::string& detail) {
  if (r) return Outcome::answered;
  detail = r.error().detail;
  switch (r.error().kind) {
    case HttpError::Kind::request:
      return certificate_refused(detail) ? Outcome::untrusted : Outcome::other;
    case HttpError::Kind::builder:
      if (detail == "no trust store of the system is known") return Outcome::no_trust_store;
      if (detail == "the TLS library reads no folder of certificates, and the system's trust store is only a folder")
        return Outcome::folder_unusable;
      if (detail == "the transport refused an option") return Outcome::option_refused;
      return Outcome::other;
    default:
      return Outcome::other;
  }
}

// The places and authorities the trust store cases below are made of.
class TrustStoreTest : public HttpClientTest {
 protected:
  void SetUp() override {
    HttpClientTest::SetUp();
    // With the test authority removed, the trust store comes only from the lookup each case
    // installs, or from libcurl's own report.
    set_test_trust_file(std::nullopt);  // as the program runs: no test authority
    other_ = std::make_unique<TestPki>("Kabuk Other");
    own_ca_ = pki_->ca_cert().string();
    other_ca_ = other_->ca_cert().string();
    // Separate subfolders for each authority, so a folder holds exactly one CA.
    own_folder_ = hashed_folder(dir_.path() / "own", *pki_);
    other_folder_ = hashed_folder(dir_.path() / "other", *other_);
    // These two paths are never created; they stand for places that do not exist.
    missing_ = (dir_.path() / "missing.pem").string();
    missing_folder_ = (dir_.path() / "missing").string();
  }

  // A request for /x of `server` ends as `want`; true when it was answered.
  bool request_ends_as(TestServer& server, const std::string& what, Outcome want) {
    // A new client is built for each request.
    auto r = client().get(server.url("/x"), {});
    std::string detail;
    const Outcome got = outcome_of(r, detail);
    EXPECT_EQ(got, want) << what << ": " << outcome_name(got) << ", not " << outcome_name(want) << " (" << detail
                         << ")";
    if (r) {
      EXPECT_EQ(r->body, "x") << what;
    }
    // The return is whether the request was answered; callers count these to compare with the
    // server's log.
    return r.has_value();
  }

  test::TempDir dir_;
  std::unique_ptr<TestPki> other_;
  std::string own_ca_, other_ca_, own_folder_, other_folder_, missing_, missing_folder_;
};

// Without a trust store of libcurl's own, the first of the standard places that exists is
// trusted: proven by the handshake with the server of the test authority.
TEST_F(TrustStoreTest, WithoutLibcurlDefaultsTheFirstStandardPlaceThatExistsIsTrusted) {
  struct Case {
    const char* what;
    TrustLookup lookup;
    Outcome want;
  };
  // Each TrustLookup reads, in order: libcurl's own bundle, libcurl's own folder, standard bundle
  // candidates, then standard folder candidates; the cases put "" in the first two where libcurl
  // has none. For example, "an earlier bundle that exists is the one" skips missing_ and takes
  // other_ca_, so own_ca_ after it is never reached and the handshake fails.
  const std::vector<Case> cases = {
      {"the first bundle that exists", {"", "", {missing_, own_ca_, other_ca_}, {missing_folder_}}, Outcome::answered},
      {"an earlier bundle that exists is the one", {"", "", {missing_, other_ca_, own_ca_}, {}}, Outcome::untrusted},
      {"a folder is not a bundle", {"", "", {own_folder_, own_ca_}, {}}, Outcome::answered},
      {"the folder alone", {"", "", {missing_}, {missing_folder_, own_folder_}}, Outcome::answered},
      {"the bundle and the folder together", {"", "", {other_ca_}, {own_folder_}}, Outcome::answered},
      {"the first folder that exists is the one", {"", "", {}, {other_folder_, own_folder_}}, Outcome::untrusted},
      {"a bundle is not a folder", {"", "", {}, {own_ca_}}, Outcome::no_trust_store},
      {"nothing exists", {"", "", {missing_}, {missing_folder_}}, Outcome::no_trust_store},
      {"nothing is listed", {}, Outcome::no_trust_store},
      // The standard places stand in only for a libcurl that names neither.
      {"libcurl's own bundle", {other_ca_, "", {own_ca_}, {own_folder_}}, Outcome::untrusted},
      {"libcurl's own folder", {"", other_folder_, {own_ca_}, {own_folder_}}, Outcome::untrusted},
      {"libcurl's own bundle and folder", {own_ca_, other_folder_, {other_ca_}, {}}, Outcome::answered},
  };
  TestServer server({{"/x", {{"body", "x"}}}}, pki_);
  std::size_t answered = 0;
  for (const auto& c : cases) {
    ScopedTrustLookup lookup(c.lookup);
    if (request_ends_as(server, c.what, c.want)) ++answered;
  }
  // A request reaches the server only when the handshake succeeds, so its log must hold exactly
  // one entry per answered case.
  EXPECT_EQ(server.requests().size(), answered);
}

// A TLS back-end that reads no folder of certificates refuses the folder options: the
// bundle is used alone, and only a trust store that is nothing but a folder fails. Any
// other refusal of the option still fails the request.
TEST_F(TrustStoreTest, ABackEndWithoutFolderSupportMakesDoWithTheBundle) {
  struct Case {
    const char* what;
    std::optional<TrustLookup> lookup;  // nullopt: this libcurl's own report
    bool test_authority;                // the test build's own authority (set_test_trust_file)
    // The code that setting CURLOPT_CAPATH or CURLOPT_PROXY_CAPATH returns in this case.
    // CURLE_NOT_BUILT_IN stands for a back-end with no folder support; any other code is a real
    // refusal.
    CURLcode folder_answer;
    Outcome want;
  };
  const std::vector<Case> cases = {
      {"no folder known", TrustLookup{"", "", {own_ca_}, {missing_folder_}}, false, CURLE_NOT_BUILT_IN,
       Outcome::answered},
      {"the test build's authority", std::nullopt, true, CURLE_NOT_BUILT_IN, Outcome::answered},
      {"a standard bundle and folder", TrustLookup{"", "", {own_ca_}, {other_folder_}}, false, CURLE_NOT_BUILT_IN,
       Outcome::answered},
      {"libcurl's own bundle and folder", TrustLookup{own_ca_, other_folder_, {}, {}}, false, CURLE_NOT_BUILT_IN,
       Outcome::answered},
      {"a folder and no bundle", TrustLookup{"", "", {missing_}, {own_folder_}}, false, CURLE_NOT_BUILT_IN,
       Outcome::folder_unusable},
      {"libcurl's own folder and no bundle", TrustLookup{"", own_folder_, {}, {}}, false, CURLE_NOT_BUILT_IN,
       Outcome::folder_unusable},
      {"another refusal of a known folder", TrustLookup{"", "", {own_ca_}, {own_folder_}}, false,
       CURLE_OUT_OF_MEMORY, Outcome::option_refused},
  };
  TestServer server({{"/x", {{"body", "x"}}}}, pki_);
  std::size_t answered = 0;
  for (const auto& c : cases) {
    ScopedTrustLookup lookup(c.lookup);
    std::optional<test::ScopedTestTrust> authority;
    if (c.test_authority) authority.emplace(*pki_);
    // For this case, setting either folder option returns folder_answer instead of taking effect.
    test::ScopedCurlOptions refuse({CURLOPT_CAPATH, CURLOPT_PROXY_CAPATH}, c.folder_answer);
    if (request_ends_as(server, c.what, c.want)) ++answered;
  }
  EXPECT_EQ(server.requests().size(), answered);
}

// Each request gives libcurl the chosen store and nothing else, for the origin and for a
// proxy alike: a part the store lacks is set to none, so a bundle or folder of libcurl's own
// (which this machine's libcurl has, and which the TLS library's environment can redirect)
// is never left in place beside it.
TEST_F(TrustStoreTest, ARequestSetsTheChosenStoreAndClearsWhatItLacks) {
  struct Case {
    const char* what;
    std::optional<TrustLookup> lookup;  // nullopt: the test build's own authority
    // The text each CA option is expected to carry; nullopt means the option is set to none.
    std::optional<std::string> bundle, folder;
  };
  const std::vector<Case> cases = {
      {"the test build's authority", std::nullopt, own_ca_, std::nullopt},
      {"libcurl's own bundle, no folder", TrustLookup{own_ca_, "", {}, {}}, own_ca_, std::nullopt},
      {"a standard bundle, no folder", TrustLookup{"", "", {own_ca_}, {missing_folder_}}, own_ca_, std::nullopt},
      {"libcurl's own folder, no bundle", TrustLookup{"", own_folder_, {}, {}}, std::nullopt, own_folder_},
      {"a standard bundle and folder", TrustLookup{"", "", {own_ca_}, {other_folder_}}, own_ca_, other_folder_},
  };
  TestServer server({{"/x", {{"body", "x"}}}}, pki_);
  for (const auto& c : cases) {
    ScopedTrustLookup lookup(c.lookup);
    std::optional<test::ScopedTestTrust> authority;
    // With no lookup installed, the test authority is put back, and it supplies the bundle.
    if (!c.lookup) authority.emplace(*pki_);
    test::ScopedCurlOptions options;
    request_ends_as(server, c.what, Outcome::answered);
    const std::pair<CURLoption, const std::optional<std::string>&> wanted[] = {
        {CURLOPT_CAINFO, c.bundle},
        {CURLOPT_PROXY_CAINFO, c.bundle},
        {CURLOPT_CAPATH, c.folder},
        {CURLOPT_PROXY_CAPATH, c.folder},
    };
    for (const auto& [option, want] : wanted) {
      const auto set = options.of(option);
      // Each of the four options is set exactly once, whether to the chosen place or to none.
      ASSERT_EQ(set.size(), 1u) << c.what << ": option " << option << " set " << set.size() << " times";
      EXPECT_EQ(set[0].text, want) << c.what << ": option " << option;
    }
  }
  EXPECT_EQ(server.requests().size(), cases.size());
}

// The program as shipped trusts the system's roots only: nothing in the environment adds
// a root, not the TLS library's own variables nor the transport tool's, whether the roots
// are libcurl's own or found at the standard places.
TEST_F(TrustStoreTest, TheEnvironmentDoesNotChangeTheTrustStore) {
  // Every variable points at the test authority, which would make the server trusted if the
  // environment were read; each expected outcome is a failure.
  const std::string file = own_ca_, folder = own_folder_;
  struct Variables {
    const char* what;
    std::optional<std::string> cert_file, cert_dir, ca_bundle;
  };
  const Variables variables[] = {
      {"nothing named", std::nullopt, std::nullopt, std::nullopt},
      {"SSL_CERT_FILE", file, std::nullopt, std::nullopt},
      {"SSL_CERT_DIR", std::nullopt, folder, std::nullopt},
      {"CURL_CA_BUNDLE", std::nullopt, std::nullopt, file},
      {"all of them", file, folder, file},
  };
  struct System {
    const char* what;
    std::optional<TrustLookup> lookup;
    Outcome want;
  };
  // The nullopt system uses the report of the libcurl on this machine, whose store does not
  // include the test authority.
  const System systems[] = {
      {"libcurl's own trust store", std::nullopt, Outcome::untrusted},
      {"another authority at a standard place", TrustLookup{"", "", {missing_, other_ca_}, {other_folder_}},
       Outcome::untrusted},
      {"nothing at the standard places", TrustLookup{"", "", {missing_}, {missing_folder_}},
       Outcome::no_trust_store},
  };
  TestServer server({{"/x", {{"body", "x"}}}}, pki_);
  for (const auto& s : systems) {
    ScopedTrustLookup lookup(s.lookup);
    for (const auto& v : variables) {
      ScopedEnv cert_file("SSL_CERT_FILE", v.cert_file);
      ScopedEnv cert_dir("SSL_CERT_DIR", v.cert_dir);
      ScopedEnv ca_bundle("CURL_CA_BUNDLE", v.ca_bundle);
      request_ends_as(server, std::string(s.what) + ", " + v.what, s.want);
    }
  }
  // Not one combination reached the server, so none of the variables added a root.
  EXPECT_TRUE(server.requests().empty());

  // The same server with the test authority as the one root.
  test::ScopedTestTrust trust(*pki_);
  auto r = client().get(server.url("/x"), {});
  ASSERT_TRUE(r.has_value()) << r.error().display() << " / " << r.error().detail;
  EXPECT_EQ(r->body, "x");
}

TEST_F(HttpClientTest, ConnectionFailuresAreRequestErrors) {
  // Nothing is listening on that port, so the connection is refused and reported as a request
  // error.
  std::string url = "https://127.0.0.1:" + std::to_string(closed_port()) + "/x";
  auto r = client().get(url, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, HttpError::Kind::request);
  EXPECT_EQ(r.error().display(), "error sending request for url (" + url + ")");
}

TEST_F(HttpClientTest, ABodyThatBreaksOffIsABodyError) {
  TestServer server({{"/cut", {{"body", std::string(20000, 'q')}, {"close_mid_body", true}}}}, pki_);
  auto c = client();
  auto r = c.get(server.url("/cut"), {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, HttpError::Kind::body) << r.error().detail;
  EXPECT_EQ(r.error().display(), "request or response body error for url (" + server.url("/cut") + ")");
  // The status line had already arrived before the body broke off, so the error carries 200.
  EXPECT_EQ(r.error().status, 200);
  std::string streamed;
  auto s = c.get(server.url("/cut"), {}, {}, [&](std::span<const char> p) {
    streamed.append(p.data(), p.size());
    return true;
  });
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().kind, HttpError::Kind::body);
  // The server cuts the connection after 10000 of the 20000 bytes, and the streamed part is
  // exactly that first half.
  EXPECT_EQ(streamed, std::string(10000, 'q'));
}

TEST_F(HttpClientTest, BadInputIsABuilderError) {
  TestServer server({{"/x", {{"body", "x"}}}}, pki_);
  auto c = client();
  // Each case needs to fail before anything is sent: CR, LF or NUL in a header value or in the
  // URL, a header name that is empty or has a space or a colon, a scheme other than http or https,
  // no scheme, and an empty URL.
  const std::vector<std::pair<std::string, Headers>> cases = {
      {server.url("/x"), {{"X-Bad", "a\r\nInjected: yes"}}},
      {server.url("/x"), {{"X-Bad", std::string("a\0b", 3)}}},
      {server.url("/x"), {{"Bad Name", "v"}}},
      {server.url("/x"), {{"", "v"}}},
      {server.url("/x"), {{"X:Y", "v"}}},
      {"ftp://127.0.0.1/x", {}},
      {"file:///etc/passwd", {}},
      {"127.0.0.1/x", {}},
      {"", {}},
      {"https://127.0.0.1:" + std::to_string(server.port()) + "/x\r\nInjected: yes", {}},
      {"https://127.0.0.1:" + std::to_string(server.port()) + "/x\n", {}},
      {"https://127.0.0.1:" + std::to_string(server.port()) + "/x\r", {}},
      // A NUL would cut the URL short: "/x" would be asked.
      {"https://127.0.0.1:" + std::to_string(server.port()) + std::string("/x\0/../y", 8), {}},
  };
  for (const auto& [url, headers] : cases) {
    auto r = c.get(url, headers);
    ASSERT_FALSE(r.has_value()) << url;
    EXPECT_EQ(r.error().kind, HttpError::Kind::builder) << url;
    EXPECT_EQ(r.error().display(), "builder error");
  }
  // The server's log is empty, so every case was rejected before a connection was made.
  EXPECT_TRUE(server.requests().empty());
  // The user agent is checked when the client is built, with the same rule against CR and LF.
  auto bad_agent = HttpClient::build({"agent\r\nX-Injected: 1"});
  ASSERT_FALSE(bad_agent.has_value());
  EXPECT_EQ(bad_agent.error().display(), "builder error");
}

TEST_F(HttpClientTest, ProxiesComeFromTheEnvironmentByTheRules) {
  // A plain-HTTP server that records what it is asked plays the proxy.
  TestServer proxy({{"*", {{"body", "via proxy"}}}}, nullptr);
  TestServer origin({{"/direct", {{"body", "direct"}}}}, nullptr);
  auto c = client();
  {
    ScopedEnv p("HTTP_PROXY", proxy.url(""));
    // The .invalid top-level domain never resolves, so only the proxy can answer this.
    auto r = c.get("http://updates.invalid/m.json", {});
    ASSERT_TRUE(r.has_value()) << r.error().display() << " / " << r.error().detail;
    EXPECT_EQ(r->body, "via proxy");
    ASSERT_EQ(proxy.requests().size(), 1u);
    // A proxy is asked for the absolute URL, not just the path.
    EXPECT_EQ(proxy.requests()[0].target, "http://updates.invalid/m.json");
  }
  {
    // Under CGI neither spelling of the http proxy variable is used, and the transport
    // does not pick it up by itself either.
    ScopedEnv p("http_proxy", proxy.url(""));
    // A REQUEST_METHOD variable marks a CGI environment; the proxy count stays at 1, so the
    // lowercase http_proxy was ignored.
    ScopedEnv cgi("REQUEST_METHOD", "GET");
    auto r = c.get(origin.url("/direct"), {});
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(r->body, "direct");
    EXPECT_EQ(proxy.requests().size(), 1u);
  }
  {
    ScopedEnv p("ALL_PROXY", proxy.url(""));
    // no_proxy lists the origin's address, so the origin is reached directly despite ALL_PROXY.
    ScopedEnv np("no_proxy", "127.0.0.1");
    auto r = c.get(origin.url("/direct"), {});
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(r->body, "direct");
    EXPECT_EQ(proxy.requests().size(), 1u);
  }
  {
    // The lowercase all_proxy is honoured for a host that no_proxy does not exempt.
    ScopedEnv p("all_proxy", proxy.url(""));
    auto r = c.get(origin.url("/direct"), {});
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(r->body, "via proxy");
    ASSERT_EQ(proxy.requests().size(), 2u);
    EXPECT_EQ(proxy.requests()[1].target, origin.url("/direct"));
  }
  // The origin was asked twice, by the CGI case and the no_proxy case, never by way of the proxy.
  EXPECT_EQ(origin.requests().size(), 2u);
}

// An https proxy's certificate is checked as a server's is: it must come from a trusted
// authority and name the proxy as it was reached.
TEST_F(HttpClientTest, AnHttpsProxyMustShowATrustedCertificateForItsName) {
  TestPki other("Kabuk Other");
  TestServer trusted({{"*", {{"body", "via proxy"}}}}, pki_);
  TestServer foreign({{"*", {{"body", "via proxy"}}}}, &other);
  struct Case {
    const char* what;
    std::string proxy;
    bool answered;
  };
  // Only the first case may be answered: the second proxy's authority is not trusted, and the
  // third reaches the trusted proxy under a name its certificate does not carry.
  const Case cases[] = {
      {"a trusted proxy under the name it shows", "https://127.0.0.1:" + std::to_string(trusted.port()), true},
      {"a proxy of another authority", "https://127.0.0.1:" + std::to_string(foreign.port()), false},
      {"a trusted proxy under another name", "https://localhost:" + std::to_string(trusted.port()), false},
  };
  const std::string url = "http://updates.invalid/m.json";
  auto c = client();
  for (const auto& [what, proxy, answered] : cases) {
    ScopedEnv p("HTTP_PROXY", proxy);
    auto r = c.get(url, {});
    if (answered) {
      ASSERT_TRUE(r.has_value()) << what << ": " << r.error().display() << " / " << r.error().detail;
      EXPECT_EQ(r->body, "via proxy") << what;
    } else {
      ASSERT_FALSE(r.has_value()) << what;
      EXPECT_EQ(r.error().kind, HttpError::Kind::request) << what << ": " << r.error().detail;
      // The error names the requested URL, not the proxy's.
      EXPECT_EQ(r.error().display(), "error sending request for url (" + url + ")") << what;
    }
  }
  // Only the one answered case reached the trusted proxy, and no request reached the foreign one.
  ASSERT_EQ(trusted.requests().size(), 1u);
  EXPECT_EQ(trusted.requests()[0].target, url);
  EXPECT_TRUE(foreign.requests().empty());
}

TEST(ReasonPhrase, StandardPhrasesAndNoneForOthers) {
  // Registered codes, 418 included, have a phrase.
  const std::vector<std::pair<long, const char*>> known = {
      {100, "Continue"}, {200, "OK"}, {204, "No Content"}, {301, "Moved Permanently"},
      {308, "Permanent Redirect"}, {400, "Bad Request"}, {404, "Not Found"},
      {418, "I'm a teapot"}, {429, "Too Many Requests"}, {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"}, {503, "Service Unavailable"},
      {511, "Network Authentication Required"}};
  for (const auto& [code, phrase] : known) {
    ASSERT_TRUE(reason_phrase(code).has_value()) << code;
    EXPECT_EQ(*reason_phrase(code), phrase) << code;
  }
  // Unassigned codes inside the ranges, codes outside 100 to 599, zero and negative values all
  // give no phrase.
  for (long code : {0L, 99L, 199L, 209L, 306L, 420L, 499L, 509L, 599L, 600L, -1L}) {
    EXPECT_FALSE(reason_phrase(code).has_value()) << code;
  }
}

TEST(HttpErrorDisplay, Texts) {
  using K = HttpError::Kind;
  const std::string u = "https://example.test/x";
  // A builder error's text leaves the URL out.
  EXPECT_EQ((HttpError{K::builder, u, "d"}).display(), "builder error");
  EXPECT_EQ((HttpError{K::request, u, "d"}).display(), "error sending request for url (" + u + ")");
  EXPECT_EQ((HttpError{K::redirect, u, "d"}).display(), "error following redirect for url (" + u + ")");
  EXPECT_EQ((HttpError{K::body, u, "d"}).display(), "request or response body error for url (" + u + ")");
  // With an empty URL, the parenthesised part is dropped from the text.
  EXPECT_EQ((HttpError{K::body, "", "d"}).display(), "request or response body error");
  EXPECT_EQ((HttpError{K::decode, u, "d"}).display(), "error decoding response body for url (" + u + ")");
}

}  // namespace
}  // namespace kabuk::net
