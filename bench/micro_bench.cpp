// Micro-benchmarks of the hot paths: judging page calls, URL parsing and URL Pattern
// matching, decoding bridge messages, serving the placeholder page, manifest decoding and
// signature checks.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "context/shell_context.h"
#include "crypto/minisign.h"
#include "framework/assets/built_in_table.h"
#include "framework/bridge/access_check.h"
#include "framework/bridge/message.h"
#include "framework/plugins/updater/manifest.h"
#include "json/json.h"
#include "support/base64_encode.h"
#include "support/test_server.h"
#include "url/urlpattern.h"

namespace {

using namespace kabuk;

// Built on the first call, which each benchmark makes before its timed loop, so building the
// context never shows in the timings.
const fw::ShellContext& context() {
  static fw::ShellContext ctx = std::move(*context::build_context(context::kabuk_built_in_assets()));
  return ctx;
}

// The page is classified outside the loop, so only judge_call is timed. The same label is passed
// for both label arguments.
void judge(benchmark::State& state, const char* command, const char* page_url) {
  const auto& access = context().access_control;
  const std::string cmd = command, label = "ana";
  const auto page = fw::bridge::classify_page(page_url);
  for (auto _ : state) {
    auto j = fw::bridge::judge_call(access, cmd, label, label, page);
    benchmark::DoNotOptimize(j);
  }
}
BENCHMARK_CAPTURE(judge, allowed_app_origin, "plugin:window|start_dragging", "https://app.orrinbykelvatch.tr/gelen?kutu=1");
BENCHMARK_CAPTURE(judge, refused_foreign_origin, "plugin:window|close", "https://baska.example/");
BENCHMARK_CAPTURE(judge, refused_unknown_command, "plugin:dialog|message", "https://app.orrinbykelvatch.tr/");

void classify(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(fw::bridge::classify_page("https://app.orrinbykelvatch.tr/gelen?kutu=1#son"));
}
BENCHMARK(classify);

void url_parse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(url::parse("https://app.orrinbykelvatch.tr/mesajlar/42?sekme=okunmamis#en-son"));
}
BENCHMARK(url_parse);

void url_pattern_match(benchmark::State& state) {
  // The pattern is compiled once and the target is serialised once, so the loop times only the
  // test of the href text.
  auto pattern = url::compile_access_pattern("https://app.orrinbykelvatch.tr/*");
  auto target = *url::parse("https://app.orrinbykelvatch.tr/mesajlar/42?sekme=okunmamis#en-son");
  const std::string href = target.href();
  for (auto _ : state) benchmark::DoNotOptimize(pattern->test(href));
}
BENCHMARK(url_pattern_match);

void url_pattern_match_groups(benchmark::State& state) {
  // A wildcard host with named groups, one of them restricted to digits, tested against a raw
  // string rather than a parsed URL.
  auto pattern = url::compile_access_pattern("https://*.example.test/users/:id/posts/:post(\\d+)");
  for (auto _ : state) benchmark::DoNotOptimize(pattern->test("https://a.example.test/users/ayse/posts/1234"));
}
BENCHMARK(url_pattern_match_groups);

// A bridge message as the page script sends it, with a payload text of `pad` bytes: decoded
// as the bridge does, and by the JSON library's parser alone.
std::string bridge_message(std::size_t pad) {
  // The key is 64 characters. The pad sits inside the payload's string member, so Arg(1 << 20)
  // makes the body just over 1 MiB longer than Arg(0).
  return R"({"invokeKey":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",)"
         R"("cmd":"plugin:app|version","payload":{"n":1,"pad":")" + std::string(pad, 'x') + "\"}}";
}

void bridge_decode(benchmark::State& state) {
  const std::string body = bridge_message(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto call = fw::bridge::decode_call(body);
    benchmark::DoNotOptimize(call);
  }
  // Recording bytes per iteration makes the report show throughput, which lets the two body sizes
  // be compared.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(bridge_decode)->Arg(0)->Arg(1 << 20);

void bridge_decode_library_parser(benchmark::State& state) {
  const std::string body = bridge_message(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // With no callback and exceptions turned off, a parse error gives a discarded value instead of
    // a throw. This keeps the loop comparable with decode_call.
    auto parsed = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(bridge_decode_library_parser)->Arg(0)->Arg(1 << 20);

void asset_get(benchmark::State& state) {
  const auto& assets = *context().assets;
  // Times the lookup of the placeholder page in the context's built-in asset table.
  for (auto _ : state) benchmark::DoNotOptimize(assets.get("/index.html"));
}
BENCHMARK(asset_get);

void manifest_decode(benchmark::State& state) {
  // A manifest with two platforms. Each iteration times both the generic JSON parse and the decode
  // into the updater's structure.
  const std::string text = R"({"version":"v0.5.0","notes":"Yeni sürüm","pub_date":"2026-12-01T10:00:00Z",
    "platforms":{"windows-x86_64":{"url":"https://app.orrinbykelvatch.tr/indir/kabuk-0.5.0.exe",
    "signature":"dW50cnVzdGVkIGNvbW1lbnQ6IHNpZ25hdHVyZQ=="},"linux-x86_64":{"url":"https://x.test/a","signature":"eA=="}}})";
  for (auto _ : state) {
    auto v = json::parse(text);
    benchmark::DoNotOptimize(fw::updater::decode_manifest(*v));
  }
}
BENCHMARK(manifest_decode);



// A 1 MB payload signed by the minisign tool in both forms.
void minisign_verify(benchmark::State& state, bool legacy) {
  // The process id in the folder name keeps concurrent runs from sharing key files.
  auto dir = std::filesystem::temp_directory_path() / ("kabuk-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string payload(1 << 20, '\0');
  // Fills the payload with deterministic, varying bytes, so the signed data is the same on every
  // run.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 2654435761u >> 13);
  std::ofstream(dir / "p.bin", std::ios::binary) << payload;
  // "-l" asks the tool for the legacy signature form. Without it, the tool signs in its default
  // prehashed form.
  std::string cmd = "cd '" + dir.string() + "' && minisign -G -W -f -p k.pub -s k.key >/dev/null 2>&1 && minisign -S " +
                    (legacy ? "-l " : "") + "-s k.key -m p.bin >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) {
    state.SkipWithError("minisign is not available");
    return;
  }
  const std::string key = test::base64_encode(test::read_file(dir / "k.pub")), sig = test::base64_encode(test::read_file(dir / "p.bin.minisig"));
  std::filesystem::remove_all(dir);
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
  for (auto _ : state) {
    auto r = crypto::minisign::verify(bytes, key, sig);
    // A failed check marks the benchmark as errored rather than timing a rejection.
    if (!r) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(payload.size()));
}
// Reported in milliseconds, because one 1 MiB verification takes far longer than the other
// benchmarks.
BENCHMARK_CAPTURE(minisign_verify, prehashed_1MB, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(minisign_verify, legacy_1MB, true)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which runs every registered benchmark and reads the library's command-line flags.
BENCHMARK_MAIN();
