// The update cycle on the headless backend against real local servers: the gate, the
// Turkish prompt and failure dialogs, declining, overlapping prompts and the hand-off.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "context/shell_context.h"
#include "framework/assets/built_in_table.h"
#include "framework/backend/headless/headless_backend.h"
#include "framework/plugins/dialog/dialog_plugin.h"
#include "framework/plugins/updater/install.h"
#include "support/hand_off_stand_in.h"
#include "framework/plugins/updater_plugin/updater_plugin.h"
#include "support/base64_encode.h"
#include "support/test_server.h"
#include "update/update.h"

namespace kabuk::update {
namespace {

using test::TempDir;
using test::TestPki;
using test::TestServer;

using test::base64_encode;

// A release key made by the minisign tool, and signatures of payloads made with it.
struct ReleaseKey {
  TempDir dir;
  std::string pubkey_b64;
  // A failing minisign run throws, so the test that built the key fails instead of going on
  // without one.
  ReleaseKey() {
    auto pk = dir.path() / "release.pub", sk = dir.path() / "release.key";
    if (test::run_program({"minisign", "-G", "-W", "-p", pk.string(), "-s", sk.string()}) != 0)
      throw std::runtime_error("minisign -G failed");
    pubkey_b64 = base64_encode(test::read_file(pk));
  }
  // Each call rewrites payload.bin and its .minisig, so the returned signature always belongs to
  // the payload of this call. The whole signature file is base64-encoded.
  std::string sign(const std::string& payload) const {
    auto file = dir.path() / "payload.bin";
    test::write_file(file, payload);
    if (test::run_program({"minisign", "-S", "-s", (dir.path() / "release.key").string(), "-m", file.string()}) != 0)
      throw std::runtime_error("minisign -S failed");
    return base64_encode(test::read_file(dir.path() / "payload.bin.minisig"));
  }
};

// The manifest has a single platform entry, so every test's download URL and signature come from
// that one entry.
nlohmann::json manifest(const std::string& version, const std::string& url, const std::string& signature) {
  return {{"version", version},
          {"notes", "notlar"},
          {"pub_date", "2026-12-01T10:00:00Z"},
          {"platforms", {{"windows-x86_64", {{"url", url}, {"signature", signature}}}}}};
}

// The body is serialised with dump, so the server returns JSON text under a JSON content type.
nlohmann::json json_route(const nlohmann::json& body) {
  return {{"status", 200}, {"headers", {{"Content-Type", "application/json"}}}, {"body", body.dump()}};
}

class UpdateCycle : public ::testing::Test {
 protected:
  void SetUp() override { update_declined.store(false); }
  void TearDown() override { update_declined.store(false); }

  // The updater's endpoints and pubkey are overridden in the config before the app is built, so
  // each test points the shell at its own server and key.
  void build_shell(const std::string& endpoint, const std::string& pubkey) {
    auto ctx = context::build_context(context::kabuk_built_in_assets());
    ASSERT_TRUE(ctx.has_value());
    ctx->config.plugins["updater"]["endpoints"] = nlohmann::json::array({endpoint});
    ctx->config.plugins["updater"]["pubkey"] = pubkey;
    auto backend = std::make_unique<fw::HeadlessBackend>();
    // The builder takes ownership of the backend, so the raw pointer kept here stays usable only
    // while app_ holds the app.
    backend_ = backend.get();
    fw::AppBuilder b;
    b.plugin(std::make_shared<fw::updater::UpdaterPlugin>());
    b.plugin(std::make_shared<fw::dialog::DialogPlugin>());
    b.backend(std::move(backend));
    b.args({"/opt/kabuk/orrinby-kelvatch"});
    auto app = b.build(std::move(*ctx));
    ASSERT_TRUE(app.has_value()) << app.error().diagnostic();
    app_.emplace(std::move(*app));
    auto h = app_->handle();
    // Builds the configured window "ana", so the hand-off test has at least one window to find
    // hidden afterwards.
    auto w = fw::WindowBuilder::from_config(h, *h.config().find_window("ana"));
    ASSERT_TRUE(w->build());
  }

  // Each call gives a fresh task in the NotStarted phase, so repeated runs never share progress.
  UpdateCheckTask task() { return UpdateCheckTask{app_->handle(), std::nullopt, UpdateTaskPhase::NotStarted, {}, {}}; }

  // Runs the UI thread's queue until `count` dialogs have been shown.
  void pump_until_dialogs(std::size_t count, int timeout_ms = 20000) {
    // Dialogs are requested from worker threads and appear only when the UI queue is drained.
    // Draining every 10 ms until the count is reached stands in for the UI thread.
    for (int waited = 0; waited < timeout_ms; waited += 10) {
      backend_->drain();
      if (backend_->dialogs().size() >= count) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "fewer than " << count << " dialogs shown";
  }

  // emplace destroys any earlier trust scope before making the new one, so the loop in
  // SameOrOlderVersionEndsSilently never holds two at once.
  std::optional<test::ScopedTestTrust> trust_;
  fw::HeadlessBackend* backend_ = nullptr;
  std::optional<fw::App> app_;
};

TEST_F(UpdateCycle, ClosedGateSendsNothingAndShowsNothing) {
  TestPki pki;
  TestServer server({{"/indir/surum.json", json_route(manifest("0.5.0", "https://127.0.0.1:9/x", "c2ln"))}}, &pki);
  trust_.emplace(pki);
  build_shell(server.url("/indir/surum.json"), "cHVia2V5");
  // The gate is closed after the shell is built, so the run below is the first to meet it.
  update_declined.store(true);
  EXPECT_EQ(run_update_check(task()), UpdateTaskPhase::Finished);
  // Draining first makes sure a dialog queued by the run would show up in the check below.
  backend_->drain();
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(backend_->dialogs().empty());
}

TEST_F(UpdateCycle, SameOrOlderVersionEndsSilently) {
  TestPki pki;
  // Equal, older and pre-release versions all count as not newer. Each round gets a new server and
  // shell, so exactly one request per round is expected and the gate stays open throughout.
  for (const char* version : {"0.4.0", "0.3.9", "0.4.0-rc.1"}) {
    TestServer server({{"/indir/surum.json", json_route(manifest(version, "https://127.0.0.1:9/x", "c2ln"))}}, &pki);
    trust_.emplace(pki);
    build_shell(server.url("/indir/surum.json"), "cHVia2V5");
    EXPECT_EQ(run_update_check(task()), UpdateTaskPhase::Finished) << version;
    EXPECT_EQ(server.requests().size(), 1u) << version;
    EXPECT_TRUE(backend_->dialogs().empty()) << version;
    EXPECT_FALSE(update_declined.load());
  }
}

TEST_F(UpdateCycle, PromptInTurkishAndDecliningClosesTheGate) {
  TestPki pki;
  TestServer server({{"/indir/surum.json", json_route(manifest("v0.5.0+b.7", "https://127.0.0.1:9/x", "c2ln"))}}, &pki);
  trust_.emplace(pki);
  build_shell(server.url("/indir/surum.json"), "cHVia2V5");
  std::optional<UpdateTaskPhase> ended;
  // The run blocks until the prompt is answered, so it runs on its own thread while this thread
  // pumps the UI queue.
  std::thread worker([&] { ended = run_update_check(task()); });
  pump_until_dialogs(1);
  auto shown = backend_->dialogs().at(0);
  EXPECT_EQ(shown.title, "Orrinby Kelvatch güncellemesi");
  // The updater's canonical text of the version, not the manifest's.
  EXPECT_EQ(shown.message,
            "Yeni sürüm var: 0.5.0+b.7\n\nİndirilip kurulsun mu? Kurulum bitince program kendiliğinden yeniden başlar.");
  EXPECT_EQ(shown.kind, fw::MessageDialogRequest::Kind::info);
  EXPECT_EQ(shown.buttons, (std::vector<std::string>{"İndir ve kur", "Şimdi değil"}));
  ASSERT_TRUE(backend_->answer_dialog(0, false));  // "Şimdi değil", Esc or the close box
  worker.join();
  EXPECT_EQ(ended, UpdateTaskPhase::Finished);
  EXPECT_TRUE(update_declined.load());
  EXPECT_EQ(backend_->dialogs().size(), 1u);  // nothing follows a declined prompt
  // A later run ends at its gate without asking the server.
  const auto asked = server.requests().size();
  EXPECT_EQ(run_update_check(task()), UpdateTaskPhase::Finished);
  EXPECT_EQ(server.requests().size(), asked);
}

TEST_F(UpdateCycle, OverlappingPromptsAnswerIndependentlyAndAFailedInstallIsReported) {
  ReleaseKey key;
  TestPki pki;
  // The served payload differs from the signed bytes, so verification fails after the download and
  // the failure dialog follows.
  const std::string payload = "MZ a payload that is not what was signed";
  const std::string signature = key.sign("MZ the payload that was signed");
  TestServer files({{"/payload.exe", {{"status", 200}, {"body", payload}}}}, nullptr);
  TestServer server({{"/indir/surum.json", json_route(manifest("0.5.0", files.url("/payload.exe"), signature))}}, &pki);
  trust_.emplace(pki);
  build_shell(server.url("/indir/surum.json"), key.pubkey_b64);

  // Two concurrent runs each show their own prompt, dialogs 0 and 1, before either is answered.
  std::thread first([&] { run_update_check(task()); });
  std::thread second([&] { run_update_check(task()); });
  pump_until_dialogs(2);
  // Declining one leaves the other open; accepting that one still installs.
  ASSERT_TRUE(backend_->answer_dialog(0, false));
  // The declining run sets the flag on its own worker, a moment after the answer.
  for (int i = 0; i < 500 && !update_declined.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(update_declined.load());
  EXPECT_EQ(backend_->open_dialog_count(), 1u);
  ASSERT_TRUE(backend_->answer_dialog(1, true));
  // The third dialog is the installation failure raised by the run that was accepted.
  pump_until_dialogs(3);
  auto failure = backend_->dialogs().at(2);
  EXPECT_EQ(failure.title, "Orrinby Kelvatch");
  EXPECT_EQ(failure.message, "Güncelleme kurulamadı: The signature verification failed\n\nProgram çalışmaya devam ediyor.");
  EXPECT_EQ(failure.kind, fw::MessageDialogRequest::Kind::error);
  EXPECT_TRUE(failure.buttons.empty());  // the single OK button
  ASSERT_TRUE(backend_->answer_dialog(2, true));
  first.join();
  second.join();
  // The payload was downloaded once (by the accepted prompt) with the download's Accept.
  auto got = files.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].header("Accept"), "application/octet-stream");
}

struct ExitCalled {
  int code;
};

TEST_F(UpdateCycle, AcceptedUpdateHidesTheWindowsStartsTheInstallerAndEnds) {
  ReleaseKey key;
  TestPki pki;
  TempDir tmp;
  // TMPDIR points at tmp, so the downloaded installer is expected under tmp.path(), where the
  // first event's path is checked.
  test::ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  const std::string payload = "MZ\x90\x00 signed installer";
  TestServer files({{"/payload.exe", {{"status", 200}, {"body_b64", base64_encode(payload)}}}}, nullptr);
  TestServer server({{"/indir/surum.json", json_route(manifest("0.5.0", files.url("/payload.exe"), key.sign(payload)))}},
                    &pki);
  trust_.emplace(pki);
  build_shell(server.url("/indir/surum.json"), key.pubkey_b64);

  std::vector<std::string> events;
  fw::updater::HandOffSystem watch;
  watch.shell_execute = [&](std::string_view verb, const std::string& program, std::string_view params,
                            fw::system::ShowCommand) -> expected<void, std::string> {
    events.push_back(std::string(verb) + " " + program + " " + std::string(params));
    return {};
  };
  watch.exit_process = [&](int code) {
    events.push_back("exit " + std::to_string(code));
    throw ExitCalled{code};
  };
  // The previous hand-off system is kept so it can be put back right after the worker ends.
  auto previous = fw::updater::set_hand_off_system_for_testing(watch);

  std::optional<int> exit_code;
  std::thread worker([&] {
    try {
      run_update_check(task());
    } catch (const ExitCalled& e) {
      exit_code = e.code;
    }
  });
  pump_until_dialogs(1);
  ASSERT_TRUE(backend_->answer_dialog(0, true));
  worker.join();
  fw::updater::set_hand_off_system_for_testing(previous);
  backend_->drain();  // the hook's requests were queued for the UI thread

  EXPECT_EQ(exit_code, 0);
  ASSERT_EQ(events.size(), 2u);
  // Appending an empty component gives tmp's path with a trailing slash, the prefix the installer
  // path must start with.
  const std::string installer = (tmp.path() / "").string();
  // The launched program sits under a per-update folder in tmp. The installer name and the /P /R
  // /UPDATE /ARGS arguments follow it in the same event text.
  EXPECT_EQ(events[0].rfind("open " + installer + "Orrinby Kelvatch-0.5.0-updater-", 0), 0u) << events[0];
  EXPECT_NE(events[0].find("/Orrinby Kelvatch-0.5.0-installer.exe /P /R /UPDATE /ARGS"), std::string::npos)
      << events[0];
  EXPECT_EQ(events[1], "exit 0");
  for (const auto& [id, w] : backend_->windows) {
    EXPECT_TRUE(w.hidden) << w.options.label;
    EXPECT_TRUE(w.page_resources_released) << w.options.label;
  }
  // Only the prompt was shown: the hand-off ends the run with no failure dialog.
  EXPECT_EQ(backend_->dialogs().size(), 1u);  // no dialog after a hand-off
  EXPECT_FALSE(update_declined.load());
}

TEST(UpdateSchedule, LoopStartsACheckEveryIntervalWithoutWaitingForThem) {
  // The loop sleeps first, then spawns; the spawned runs end at the closed gate here.
  std::vector<std::chrono::seconds> slept;
  int rounds = 0;
  auto ctx = context::build_context(context::kabuk_built_in_assets());
  fw::AppBuilder b;
  b.backend(std::make_unique<fw::HeadlessBackend>());
  auto app = b.build(std::move(*ctx));
  ASSERT_TRUE(app);
  update_declined.store(true);
  const auto before = app->handle().runtime().worker_count();
  // The callback returns true three times and false on its fourth call, so the loop sleeps four
  // times, starts three checks, and stops.
  update_check_loop_for_test(app->handle(), UPDATE_CHECK_INTERVAL, [&](std::chrono::seconds s) {
    slept.push_back(s);
    return ++rounds <= 3;
  });
  update_declined.store(false);
  // Every sleep is the full interval of 21600 seconds, six hours, because the loop sleeps before
  // each spawn rather than after waiting for a check to finish.
  EXPECT_EQ(slept, (std::vector<std::chrono::seconds>(4, std::chrono::seconds(21600))));
  EXPECT_GE(app->handle().runtime().worker_count(), before);
}

}  // namespace
}  // namespace kabuk::update
