#include "net/curl_loader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/http_client.h"
#include "support/curl_options.h"
#include "support/test_server.h"

namespace kabuk::net {
namespace {

using curl_loader::Loader;
using curl_loader::LoaderTestAccess;

constexpr const char* kMissing = "libkabuk-missing-curl.so.4";
constexpr const char* kOtherMissing = "libkabuk-missing-too.so.4";
constexpr const char* kOpenSslBuild = "libcurl.so.4";
constexpr const char* kGnuTlsBuild = "libcurl-gnutls.so.4";

// What the system's loader says when `name` is loaded, or when `symbol` is looked up in it.
std::string loader_text(const char* name, const char* symbol = nullptr) {
  dlerror();
  void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!handle || !symbol) {
    const char* text = dlerror();
    return text ? text : "";
  }
  const char* found = dlsym(handle, symbol) ? nullptr : dlerror();
  std::string text = found ? found : "";
  dlclose(handle);
  return text;
}

TEST(CurlLoader, LoadsByTheFirstNameThatLoadsAndHasTheFunctions) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::string loaded;
  };
  const std::vector<Case> cases = {
      {"the first name", {kOpenSslBuild, kGnuTlsBuild}, kOpenSslBuild},
      {"a missing name, then the usual build", {kMissing, kOpenSslBuild}, kOpenSslBuild},
      {"missing names, then the GnuTLS build", {kMissing, kOtherMissing, kGnuTlsBuild}, kGnuTlsBuild},
      {"a library that is not libcurl, then libcurl", {"libc.so.6", kOpenSslBuild}, kOpenSslBuild},
  };
  for (const auto& c : cases) {
    Loader loader(c.names);
    EXPECT_EQ(loader.loaded(), nullptr) << c.what;
    auto f = loader.load();
    ASSERT_TRUE(f.has_value()) << c.what << ": " << f.error();
    EXPECT_EQ((*f)->name, c.loaded) << c.what;
    EXPECT_EQ(loader.loaded(), *f) << c.what;
    // The functions are the library's own.
    EXPECT_STREQ((*f)->easy_strerror(CURLE_OK), "No error") << c.what;
  }
}

TEST(CurlLoader, AFailureCarriesTheLoadersOwnText) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::vector<std::string> texts;  // each is in the error
    curl_loader::VersionReader read_version = curl_loader::reported_version;
  };
  auto recent = [](void*) -> expected<unsigned, std::string> { return 0x075801u; };
  const std::vector<Case> cases = {
      {"missing names", {kMissing, kOtherMissing}, {loader_text(kMissing), loader_text(kOtherMissing)}},
      {"a library without libcurl's version", {"libc.so.6"}, {loader_text("libc.so.6", "curl_version_info")}},
      {"a library without libcurl's functions", {"libc.so.6"}, {loader_text("libc.so.6", "curl_global_init")},
       recent},
      {"no names", {}, {}},
  };
  for (const auto& c : cases) {
    Loader loader(c.names, c.read_version);
    auto f = loader.load();
    ASSERT_FALSE(f.has_value()) << c.what;
    EXPECT_EQ(f.error().rfind("the HTTP library (libcurl 4) could not be loaded", 0), 0u) << f.error();
    for (const auto& text : c.texts) {
      ASSERT_FALSE(text.empty()) << c.what;
      EXPECT_NE(f.error().find(text), std::string::npos) << c.what << ": " << f.error() << " lacks " << text;
    }
    EXPECT_EQ(loader.loaded(), nullptr) << c.what;
  }
}

TEST(CurlLoader, ALibcurlOlderThanTheOptionsNeedIsRefused) {
  struct Case {
    unsigned version;
    bool refused;
    const char* text;
  };
  const std::vector<Case> cases = {
      {0x075400, true, "7.84.0"}, {0x070000, true, "7.0.0"},   {0x06ff0f, true, "6.255.15"},
      {0x075500, false, "7.85.0"}, {0x075801, false, "7.88.1"}, {0x080b01, false, "8.11.1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(curl_loader::version_text(c.version), c.text);
    auto why = curl_loader::version_refusal(c.version);
    EXPECT_EQ(why.has_value(), c.refused) << c.text;
    if (why) {
      EXPECT_NE(why->find(c.text), std::string::npos) << *why;
      EXPECT_NE(why->find("7.85.0"), std::string::npos) << *why;
    }
  }

  // A real library that reports an old version, or none, is not used.
  auto old = [](void*) -> expected<unsigned, std::string> { return 0x075400u; };
  auto none = [](void*) -> expected<unsigned, std::string> { return unexpected(std::string("no version here")); };
  Loader too_old({kOpenSslBuild}, old);
  auto refused = too_old.load();
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find(kOpenSslBuild), std::string::npos) << refused.error();
  EXPECT_NE(refused.error().find("7.84.0"), std::string::npos) << refused.error();
  EXPECT_NE(refused.error().find("7.85.0"), std::string::npos) << refused.error();
  Loader unknown({kOpenSslBuild}, none);
  auto unread = unknown.load();
  ASSERT_FALSE(unread.has_value());
  EXPECT_NE(unread.error().find("no version here"), std::string::npos) << unread.error();

  // The library of this machine reports its own version, which passes.
  Loader real({kOpenSslBuild});
  ASSERT_TRUE(real.load().has_value());
}

TEST(CurlLoader, OnlyASuccessIsKept) {
  Loader loader({kMissing});
  ASSERT_FALSE(loader.load().has_value());
  ASSERT_FALSE(loader.load().has_value());
  // Installed meanwhile: the next attempt finds it.
  LoaderTestAccess::set_names(loader, {kMissing, kOpenSslBuild});
  auto found = loader.load();
  ASSERT_TRUE(found.has_value()) << found.error();
  // Once loaded, it stays: nothing is looked up again.
  LoaderTestAccess::set_names(loader, {kMissing});
  auto again = loader.load();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *found);

  // A library refused for its version is looked at again by the next attempt.
  unsigned reported = 0x075400u;
  Loader updated({kOpenSslBuild}, [&reported](void*) -> expected<unsigned, std::string> { return reported; });
  ASSERT_FALSE(updated.load().has_value());
  reported = 0x075500u;
  EXPECT_TRUE(updated.load().has_value());
}

// Threads that load at once wait for one another: the library is looked at once, by one of
// them, and they all get its functions; while it cannot be loaded, they all get the reason.
TEST(CurlLoader, ThreadsLoadingAtOnceShareOneLoad) {
  for (const bool present : {true, false}) {
    std::atomic<int> reads{0};
    // Slow enough that threads without the loader's lock would all be reading at once.
    auto counted = [&reads](void* library) {
      ++reads;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return curl_loader::reported_version(library);
    };
    Loader loader(present ? std::vector<std::string>{kMissing, kOpenSslBuild} : std::vector<std::string>{kMissing},
                  counted);
    constexpr int kThreads = 8;
    std::vector<expected<const curl_loader::Functions*, std::string>> results(kThreads, unexpected(std::string("unset")));
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back([&, i] { results[i] = loader.load(); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(reads.load(), present ? 1 : 0) << (present ? "present" : "missing");
    for (const auto& r : results) {
      ASSERT_EQ(r.has_value(), present) << (r ? "" : r.error());
      if (present) EXPECT_EQ(*r, *results[0]);
      else EXPECT_EQ(r.error(), results[0].error());
    }
  }
}

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// An argument reaches libcurl only as the type its option or information item takes: one of
// another type would be read as that type by libcurl, so it is refused instead.
TEST(CurlCalls, AnArgumentOfAnotherTypeIsRefused) {
  auto f = curl_loader::library().load();
  ASSERT_TRUE(f.has_value()) << f.error();
  std::unique_ptr<CURL, void (*)(CURL*)> handle(curl::easy_init(), curl::easy_cleanup);
  ASSERT_NE(handle, nullptr);
  using Value = curl_loader::OptionValue;
  const auto callback = reinterpret_cast<curl_loader::Callback>(&discard);
  struct Case {
    const char* what;
    CURLoption option;
    Value value;
    CURLcode expected;
  };
  const curl_blob blob{const_cast<char*>("x"), 1, CURL_BLOB_COPY};
  const std::vector<Case> cases = {
      // The number option takes every value of a pointer's size too, so only the type check
      // can refuse a text or a callback for it.
      {"a number for a number", CURLOPT_MAXREDIRS, Value(5L), CURLE_OK},
      {"a pointer-sized number for a number", CURLOPT_MAXREDIRS,
       Value(static_cast<long>(reinterpret_cast<std::uintptr_t>("5"))), CURLE_OK},
      {"a text for a number", CURLOPT_MAXREDIRS, Value(static_cast<const void*>("5")), CURLE_BAD_FUNCTION_ARGUMENT},
      {"a callback for a number", CURLOPT_MAXREDIRS, Value(callback), CURLE_BAD_FUNCTION_ARGUMENT},
      {"a text for a text", CURLOPT_USERAGENT, Value(static_cast<const void*>("agent")), CURLE_OK},
      {"a number for a text", CURLOPT_USERAGENT, Value(1L), CURLE_BAD_FUNCTION_ARGUMENT},
      {"a callback for a callback", CURLOPT_WRITEFUNCTION, Value(callback), CURLE_OK},
      {"data for a callback", CURLOPT_WRITEFUNCTION, Value(static_cast<const void*>("x")), CURLE_BAD_FUNCTION_ARGUMENT},
      {"a blob for a blob", CURLOPT_CAINFO_BLOB, Value(static_cast<const void*>(&blob)), CURLE_OK},
      {"a number for a blob", CURLOPT_CAINFO_BLOB, Value(1L), CURLE_BAD_FUNCTION_ARGUMENT},
      {"a number for a large number", CURLOPT_MAXFILESIZE_LARGE, Value(1L), CURLE_BAD_FUNCTION_ARGUMENT},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(curl_loader::forward_setopt(**f, handle.get(), c.option, c.value), c.expected) << c.what;
  }

  long number = -1;
  char* text = nullptr;
  EXPECT_EQ(curl::easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &number), CURLE_OK);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(curl::easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &text), CURLE_BAD_FUNCTION_ARGUMENT);
  // A write into the number would show: libcurl's answer for the text item is none (0).
  number = 12345;
  EXPECT_EQ(curl::easy_getinfo(handle.get(), CURLINFO_CONTENT_TYPE, &number), CURLE_BAD_FUNCTION_ARGUMENT);
  EXPECT_EQ(number, 12345);
  EXPECT_EQ(curl::easy_getinfo(handle.get(), CURLINFO_CONTENT_TYPE, &text), CURLE_OK);
  EXPECT_EQ(text, nullptr);
}

// In a process of its own, where nothing has loaded libcurl yet: a check made while the
// library cannot be loaded fails with the loader's text; the next check, after it was
// installed under `good`, loads it and makes a real HTTPS request. Empty when all holds.
std::string failed_check_then_working_check(const char* good) {
  auto& library = curl_loader::library();
  if (library.loaded()) return "libcurl was loaded before the first check";
  LoaderTestAccess::set_names(library, {kMissing});
  auto failed = HttpClient::build({"loader-test"});
  if (failed) return "a client was built without the library";
  if (failed.error().kind != HttpError::Kind::builder) return "not a builder error: " + failed.error().display();
  const std::string text = loader_text(kMissing);
  if (text.empty() || failed.error().detail.find(text) == std::string::npos)
    return "the detail \"" + failed.error().detail + "\" lacks the loader's text \"" + text + "\"";

  LoaderTestAccess::set_names(library, {kMissing, good});
  test::TestPki pki("Kabuk Loader Test");
  test::IsolatedNetworkEnv env(pki);
  test::TestServer server({{"/x", {{"body", "loaded"}}}}, &pki);
  auto client = HttpClient::build({"loader-test"});
  if (!client) return "the second check did not load the library: " + client.error().detail;
  auto r = client->get(server.url("/x"), {});
  if (!r) return "the request failed: " + r.error().display() + " / " + r.error().detail;
  if (r->body != "loaded") return "wrong body: " + r->body;
  if (!library.loaded() || library.loaded()->name != good) return "loaded by another name";
  return {};
}

void exit_with(const std::string& failure) {
  if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
  std::fflush(stderr);
  _exit(failure.empty() ? 0 : 1);
}

TEST(CurlLoaderDeathTest, AFailedLoadIsTriedAgainByTheNextCheck) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const char* good : {kOpenSslBuild, kGnuTlsBuild}) {
    EXPECT_EXIT(exit_with(failed_check_then_working_check(good)), ::testing::ExitedWithCode(0), "") << good;
  }
}

}  // namespace
}  // namespace kabuk::net
