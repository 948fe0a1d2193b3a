/*
 * End-to-end tests of download_and_install against a local plain-HTTP test server. The fixture
 * signs a set of payloads with minisign keys and serves them alongside routes that fail in various
 * ways. It also points TMPDIR at a folder of its own, so that written files can be listed. Each
 * test builds an UpdateRecord for one route and runs it with the progress callbacks captured in
 * Progress, while a HandOffRecorder stops the installer from starting and the process from ending.
 * The tests then check the error text, the hand-off parameters, the request headers and what
 * remains in the temporary folder. Every refusal must leave no hand-off event and an empty folder.
 */
#include <gtest/gtest.h>

#include <set>

#include "../crypto/tool_fixture.h"
#include "crypto/base64.h"
#include "crypto/minisign.h"
#include "install_fixture.h"
#include "support/test_server.h"

namespace kabuk::fw::updater {
namespace {

namespace fs = std::filesystem;
using fixture::read_file;
using fixture::shell_quote;
using fixture::TempFolder;
using fixture::write_file;
using test_support::HandOffRecorder;
using test_support::make_record;
using V = std::vector<std::string>;

// Lists only the direct entries of the folder, in iteration order.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  return names;
}

// A local plain-http server with signed payloads of every kind, and TMPDIR pointed at a
// folder of the test's own, so that what gets written can be seen.
class DownloadAndInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    // key_ signs most payloads and is the record's public key; other_ gives foreign.exe a
    // signature from a different key.
    key_ = fixture::make_minisign_key(keys_, "release");
    other_ = fixture::make_minisign_key(keys_, "other");

    // Eight header bytes starting with MZ plus 300000 filler bytes, so the progress test sums a
    // body of 300008 bytes.
    nsis_ = std::string("MZ\x90\0\3\0\0\0", 8);
    for (int i = 0; i < 300000; ++i) nsis_ += static_cast<char>('A' + i % 23);
    add_payload("setup.exe", nsis_);
    std::string tampered = nsis_;
    // Flips one byte in the middle, then signs the original setup.exe content under tampered.exe's
    // name, so the signature is genuine but does not match the body served.
    tampered[150000] ^= 0x20;
    add_payload("tampered.exe", tampered, "setup.exe");
    add_payload("foreign.exe", nsis_, "", &other_);
    // The eight leading bytes the MSI tests use, plus some text.
    msi_ = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "msi package";
    add_payload("setup.msi", msi_);
    // Correctly signed but without either installer header, so only the format check can refuse
    // it.
    add_payload("text.bin", "just text, signed");

    const fs::path src = files_ / "zipsrc";
    fs::create_directories(src);
    write_file(src / "readme.txt", "read me");
    write_file(src / "Orrinby Kelvatch.exe", "MZ in a zip");
    // zip -0 stores entries without compression, which install_test shows is the only method
    // accepted. The name with a blank exercises quoting, and this step needs the zip tool to be
    // installed.
    EXPECT_EQ(fixture::run("cd " + shell_quote(src.string()) + " && zip -q -0 " + shell_quote((files_ / "bundle.zip").string()) +
                        " readme.txt 'Orrinby Kelvatch.exe'").exit_code, 0);
    // The archive is signed in the legacy form, so that form must also verify.
    add_payload("bundle.zip", read_file(files_ / "bundle.zip"), "", &key_, /*legacy=*/true);

    nlohmann::json routes = {
        {"/error", {{"status", 500}, {"body", "server broke"}}},
        {"/teapot", {{"status", 418}, {"body", ""}}},
        {"/odd", {{"status", 599}, {"body", "odd"}}},
        {"/broken", {{"status", 200}, {"body", std::string(100000, 'x')}, {"close_mid_body", true}}},
        {"/moved", {{"redirect", "/setup.exe"}}},
        // Refusals whose bodies never end (the server gives up after kEndlessLimit bytes).
        {"/endless-404", {{"status", 404}, {"endless", true}, {"endless_limit", kEndlessLimit}}},
        {"/endless-500", {{"status", 500}, {"endless", true}, {"endless_limit", kEndlessLimit}}},
        // A refusal that sends its header block and then nothing (the server gives up after
        // a while, and says whether the client had left by then).
        {"/stalled-404", {{"status", 404}, {"stall", true}, {"headers", {{"Content-Length", "1000"}}}}},
    };
    // Every signed payload is served with status 200 from its own file.
    for (const auto& name : served_) routes["/" + name] = {{"status", 200}, {"body_file", (files_ / name).string()}};
    server_ = std::make_unique<test::TestServer>(routes, nullptr, 100);
    // The download's temporary folder is taken from TMPDIR, which is why the tests list tmp_ to
    // see what was written.
    tmpdir_env_ = std::make_unique<test::ScopedEnv>("TMPDIR", tmp_.path().string());
  }

  // Writes `name` and signs it (or signs `signed_as`'s content under `name`'s signature).
  void add_payload(const std::string& name, const std::string& content, const std::string& signed_as = "",
                   const fixture::MinisignKey* key = nullptr, bool legacy = false) {
    write_file(files_ / name, content);
    // When signed_as is given, the signature covers that file's content instead of this one's.
    const fs::path signed_file = files_ / (signed_as.empty() ? name : signed_as);
    const fs::path sig = fixture::minisign_sign(key ? *key : key_, signed_file, legacy);
    // The record carries the signature as base64 of the whole signature file.
    signatures_[name] = fixture::base64_of_file(sig);
    served_.push_back(name);
  }

  UpdateRecord record_for(const std::string& path) {
    UpdateRecord r = make_record(server_->url(path));
    r.pubkey = key_.public_key_base64();
    const std::string name = path.substr(1);
    // Routes without a payload of their own (the error routes, /moved, /nothing-here) get
    // setup.exe's signature. That makes the HTTP outcome the only way they can fail, and /moved,
    // which serves setup.exe, verifies.
    r.signature = signatures_.count(name) ? signatures_[name] : signatures_["setup.exe"];
    return r;
  }

  // parts holds the byte count of each progress call and totals collects every reported total.
  // done counts calls to the finish callback, and part_after_done records any part that arrived
  // after it.
  struct Progress {
    std::vector<std::size_t> parts;
    std::set<std::optional<std::uint64_t>> totals;
    int done = 0;
    bool part_after_done = false;
  };
  expected<void, std::string> run(const UpdateRecord& r, Progress& p) {
    return download_and_install(
        r,
        [&p](std::size_t n, std::optional<std::uint64_t> total) {
          // A nonzero done means the finish callback already ran, so any later part breaks the
          // expected order.
          if (p.done) p.part_after_done = true;
          p.parts.push_back(n);
          p.totals.insert(total);
        },
        [&p] { ++p.done; });
  }

  // 64 MiB. The refusal tests require that the client left after reading less than a quarter of
  // this.
  static constexpr std::uint64_t kEndlessLimit = 64ull * 1024 * 1024;
  TempFolder keys_, files_, tmp_;
  fixture::MinisignKey key_, other_;
  std::string nsis_, msi_;
  std::map<std::string, std::string> signatures_;
  std::vector<std::string> served_;
  std::unique_ptr<test::TestServer> server_;
  std::unique_ptr<test::ScopedEnv> tmpdir_env_;
};

TEST_F(DownloadAndInstall, SignedNsisPayloadIsWrittenAndHandedOver) {
  HandOffRecorder recorder;
  UpdateRecord r = record_for("/setup.exe");
  r.pre_exit_hook = recorder.hook();
  Progress p;
  auto result = run(r, p);
  ASSERT_TRUE(result.has_value()) << result.error();

  // The exit code is 0 even though the recorder's execute reports a failure.
  EXPECT_EQ(recorder.events(), (V{"hook", "execute", "exit 0"}));
  EXPECT_EQ(recorder.verb(), "open");
  EXPECT_EQ(recorder.parameters(), "/P /R /UPDATE /ARGS");
  const auto folders = listing(tmp_.path());
  ASSERT_EQ(folders.size(), 1u);
  // An rfind at position 0 that returns 0 is a prefix test. The folder is named
  // app-version-updater- followed by a random suffix.
  EXPECT_EQ(folders[0].rfind("Orrinby Kelvatch-0.5.0-updater-", 0), 0u);
  const fs::path installer = tmp_.path() / folders[0] / "Orrinby Kelvatch-0.5.0-installer.exe";
  EXPECT_EQ(recorder.program(), installer.string());
  EXPECT_EQ(read_file(installer), nsis_);

  std::size_t sum = 0;
  for (auto n : p.parts) sum += n;
  EXPECT_EQ(sum, nsis_.size());
  // A single element means every call reported the same total, the full body size.
  EXPECT_EQ(p.totals, (std::set<std::optional<std::uint64_t>>{nsis_.size()}));
  EXPECT_EQ(p.done, 1);
  EXPECT_FALSE(p.part_after_done);

  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/setup.exe");
  EXPECT_EQ(requests[0].header("Accept"), std::optional<std::string>("application/octet-stream"));
  // The default Accept is application/octet-stream, and the User-Agent comes from the record.
  EXPECT_EQ(requests[0].header("User-Agent"), std::optional<std::string>("kabuk-updater-test/1.0"));
}

TEST_F(DownloadAndInstall, RecordHeadersAreSentAndTheirAcceptIsKept) {
  HandOffRecorder recorder;
  UpdateRecord r = record_for("/setup.exe");
  // The lower-case accept from the record replaces the default rather than being added to it, and
  // the other headers pass through.
  r.headers = {{"accept", "application/x-msdownload"}, {"X-Channel", "beta"}};
  Progress p;
  ASSERT_TRUE(run(r, p).has_value());
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Accept"), std::optional<std::string>("application/x-msdownload"));
  EXPECT_EQ(requests[0].header("X-Channel"), std::optional<std::string>("beta"));
  int accepts = 0;
  // Counts both spellings, so that a duplicate under either case would show.
  for (const auto& [name, value] : requests[0].headers) accepts += name == "Accept" || name == "accept";
  EXPECT_EQ(accepts, 1);
}

TEST_F(DownloadAndInstall, RedirectsAreFollowed) {
  HandOffRecorder recorder;
  Progress p;
  auto result = run(record_for("/moved"), p);
  ASSERT_TRUE(result.has_value()) << result.error();
  // The recorded parameters prove that the hand-off happened after the redirect was followed.
  EXPECT_EQ(recorder.parameters(), "/P /R /UPDATE /ARGS");
}

TEST_F(DownloadAndInstall, StatusesOutside2xxAreRefused) {
  HandOffRecorder recorder;
  // Each text holds the code and reason phrase in backticks; a code with no known phrase, like
  // 599, gets "<unknown status code>".
  const std::pair<std::string, std::string> cases[] = {
      {"/nothing-here", "`Download request failed with status: 404 Not Found`"},
      {"/error", "`Download request failed with status: 500 Internal Server Error`"},
      {"/teapot", "`Download request failed with status: 418 I'm a teapot`"},
      {"/odd", "`Download request failed with status: 599 <unknown status code>`"},
      {"/endless-404", "`Download request failed with status: 404 Not Found`"},
      {"/endless-500", "`Download request failed with status: 500 Internal Server Error`"},
      {"/stalled-404", "`Download request failed with status: 404 Not Found`"},
  };
  for (const auto& [path, text] : cases) {
    UpdateRecord r = record_for(path);
    r.pre_exit_hook = recorder.hook();
    Progress p;
    auto result = run(r, p);
    ASSERT_FALSE(result.has_value()) << path;
    EXPECT_EQ(result.error(), text);
    // A refused response reports no progress and never calls the finish callback.
    EXPECT_TRUE(p.parts.empty());
    EXPECT_EQ(p.done, 0);
    if (path.starts_with("/endless") || path.starts_with("/stalled")) {
      // The refusal's body was not read: the server saw the client leave early.
      auto sent = server_->body_sent(path);
      ASSERT_TRUE(sent.has_value()) << path;
      EXPECT_FALSE(sent->reached_limit) << path;
      // A limit that was not reached, and fewer bytes than a quarter of it, show that the client
      // did not drain the refusal's body.
      EXPECT_LT(sent->bytes, kEndlessLimit / 4) << path;
    }
  }
  EXPECT_TRUE(recorder.events().empty());
  EXPECT_TRUE(listing(tmp_.path()).empty());
}

TEST_F(DownloadAndInstall, TamperedPayloadIsNeverWrittenOrStarted) {
  HandOffRecorder recorder;
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {{"/tampered.exe", "The signature verification failed"},
                        {"/foreign.exe", "The signature was created with a different key than the one provided"}};
  for (const auto& c : cases) {
    UpdateRecord r = record_for(c.path);
    r.pre_exit_hook = recorder.hook();
    Progress p;
    auto result = run(r, p);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
    // The signature is checked only after the whole body has arrived, and before anything is
    // written.
    EXPECT_EQ(p.done, 1);  // the whole body arrived, then the check refused it
  }
  EXPECT_TRUE(recorder.events().empty());
  EXPECT_TRUE(listing(tmp_.path()).empty());
}

TEST_F(DownloadAndInstall, BadKeyOrSignatureTextsAreRefusedBeforeAnyWrite) {
  HandOffRecorder recorder;
  // Base64 of bytes that are not valid text. The expected error echoes this base64 between the two
  // minisign constants.
  const std::string not_text = crypto::base64::encode(fixture::bytes_of("untrusted comment: \xff\xfe\n"));
  struct Case {
    std::string pubkey, signature, error;
  };
  const Case cases[] = {
      {key_.public_key_base64(), "AAAA!", "Invalid symbol 33, offset 4."},
      {"AB==", signatures_["setup.exe"], "Invalid last symbol 66, offset 1."},
      {key_.public_key_base64(), not_text,
       std::string(crypto::minisign::kNotTextPrefix) + not_text + std::string(crypto::minisign::kNotTextSuffix)},
      {key_.public_key_base64(), crypto::base64::encode(fixture::bytes_of("one line\n")), "Invalid encoding in minisign data"},
  };
  for (const auto& c : cases) {
    UpdateRecord r = record_for("/setup.exe");
    r.pubkey = c.pubkey;
    r.signature = c.signature;
    Progress p;
    auto result = run(r, p);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
  }
  EXPECT_TRUE(recorder.events().empty());
  EXPECT_TRUE(listing(tmp_.path()).empty());
}

TEST_F(DownloadAndInstall, SignedButUnknownPayloadIsRefused) {
  HandOffRecorder recorder;
  Progress p;
  auto result = run(record_for("/text.bin"), p);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "invalid updater binary format");
  EXPECT_TRUE(recorder.events().empty());
  EXPECT_TRUE(listing(tmp_.path()).empty());
}

TEST_F(DownloadAndInstall, ZipPayloadStartsTheExtractedInstaller) {
  HandOffRecorder recorder;
  Progress p;
  auto result = run(record_for("/bundle.zip"), p);
  ASSERT_TRUE(result.has_value()) << result.error();
  const auto folders = listing(tmp_.path());
  ASSERT_EQ(folders.size(), 1u);
  const fs::path folder = tmp_.path() / folders[0];
  // The archive's .exe is the program started, with the NSIS flags, and the other entries are
  // extracted beside it.
  EXPECT_EQ(recorder.program(), (folder / "Orrinby Kelvatch.exe").string());
  EXPECT_EQ(recorder.parameters(), "/P /R /UPDATE /ARGS");
  EXPECT_EQ(read_file(folder / "readme.txt"), "read me");
}

TEST_F(DownloadAndInstall, MsiPayloadStartsMsiexec) {
  // With SYSTEMROOT unset, the program is the bare msiexec.exe.
  test::ScopedEnv root("SYSTEMROOT", std::nullopt);
  HandOffRecorder recorder;
  UpdateRecord r = record_for("/setup.msi");
  r.process_args = {"/opt/kabuk", "--flag=a b"};
  Progress p;
  auto result = run(r, p);
  ASSERT_TRUE(result.has_value()) << result.error();
  const auto folders = listing(tmp_.path());
  ASSERT_EQ(folders.size(), 1u);
  const fs::path msi = tmp_.path() / folders[0] / "Orrinby Kelvatch-0.5.0-installer.msi";
  EXPECT_EQ(read_file(msi), msi_);
  EXPECT_EQ(recorder.program(), "msiexec.exe");
  // The program path in process_args is dropped, and "--flag=a b" becomes --flag=""a b"" inside
  // LAUNCHAPPARGS's plain quotes.
  EXPECT_EQ(recorder.parameters(), "/i \"" + msi.string() +
                                       "\" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"--flag=\"\"a b\"\"\"");
}

TEST_F(DownloadAndInstall, TransportFailuresUseTheClientTexts) {
  HandOffRecorder recorder;
  Progress p;
  // /broken closes the connection partway through a 200 body, and the client's error text includes
  // the URL.
  const std::string broken_url = server_->url("/broken");
  auto broken = run(record_for("/broken"), p);
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error(), "request or response body error for url (" + broken_url + ")");
  // A truncated body never reaches the finish callback. p is reused for the second run below.
  EXPECT_EQ(p.done, 0);

  UpdateRecord r = record_for("/setup.exe");
  // Port 1 on loopback, where the test expects the connection to be refused, which gives the
  // send-error text.
  r.download_url = "http://127.0.0.1:1/setup.exe";
  auto refused = run(r, p);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "error sending request for url (http://127.0.0.1:1/setup.exe)");
  EXPECT_TRUE(recorder.events().empty());
  EXPECT_TRUE(listing(tmp_.path()).empty());
}

}  // namespace
}  // namespace kabuk::fw::updater
