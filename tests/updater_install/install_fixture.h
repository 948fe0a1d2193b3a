// Shared pieces of the download-and-install tests: an update record and a recorder that
// takes the place of the hand-off's system calls.
#pragma once

#include <gtest/gtest.h>

#include <mutex>

#include "framework/plugins/updater/install.h"
#include "support/hand_off_stand_in.h"

namespace kabuk::fw::updater::test_support {

// Defaults to passive mode with only a program path in process_args, so nothing is passed on. The
// app name and version produce the "Orrinby Kelvatch-0.5.0-" folder and file names the tests
// check.
inline UpdateRecord make_record(const std::string& url = "http://127.0.0.1:1/payload") {
  UpdateRecord r;
  r.version = "0.5.0";
  r.app_name = "Orrinby Kelvatch";
  r.download_url = url;
  r.install_mode = InstallMode::passive;
  r.process_args = {"/opt/orrinby/kabuk"};
  r.user_agent = "kabuk-updater-test/1.0";
  return r;
}

// Replaces the hand-off's shell-execute and process end while it lives; records each call
// in order, together with the pre-exit hook's (see hook()).
class HandOffRecorder {
 public:
  // Installs the recording functions through set_hand_off_system_for_testing and keeps the
  // returned previous set, which the destructor puts back. When really_start is true, execute
  // forwards to the real system::shell_execute after recording; otherwise it reports a failure.
  explicit HandOffRecorder(bool really_start = false) {
    HandOffSystem s;
    s.shell_execute = [this, really_start](std::string_view verb, const std::string& program,
                                           std::string_view parameters, system::ShowCommand show) {
      std::lock_guard lock(mutex_);
      events_.push_back("execute");
      verb_ = std::string(verb);
      program_ = program;
      parameters_ = std::string(parameters);
      show_ = show;
      if (really_start) return system::shell_execute(verb, program, parameters, show);
      return expected<void, std::string>(unexpected(std::string("not started by the test")));
    };
    // Only records the code, so the test process keeps running after hand_off and can check the
    // events.
    s.exit_process = [this](int code) {
      std::lock_guard lock(mutex_);
      events_.push_back("exit " + std::to_string(code));
    };
    previous_ = set_hand_off_system_for_testing(std::move(s));
  }
  ~HandOffRecorder() { set_hand_off_system_for_testing(std::move(previous_)); }
  // Copying is deleted because the installed functions capture this.
  HandOffRecorder(const HandOffRecorder&) = delete;
  HandOffRecorder& operator=(const HandOffRecorder&) = delete;

  // The hook writes into the same event list, so its order relative to execute and exit can be
  // checked.
  PreExitHook hook() {
    return [this] {
      std::lock_guard lock(mutex_);
      events_.push_back("hook");
    };
  }

  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::string verb() const { return verb_; }
  std::string program() const { return program_; }
  std::string parameters() const { return parameters_; }
  system::ShowCommand show() const { return show_; }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::string verb_, program_, parameters_;
  system::ShowCommand show_ = system::ShowCommand::hide;
  HandOffSystem previous_;
};

}  // namespace kabuk::fw::updater::test_support
