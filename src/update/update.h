// The update cycle: one check at start and one every six hours, the Turkish prompt and
// failure dialogs, and the process-wide memory of a declined prompt.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "framework/core/app.h"
#include "framework/plugins/updater/update_record.h"
#include "framework/plugins/updater/updater.h"

namespace kabuk::update {

inline constexpr std::chrono::seconds UPDATE_CHECK_INTERVAL{21600};

inline constexpr const char* UPDATE_PROMPT_TITLE = "Orrinby Kelvatch güncellemesi";
inline constexpr const char* UPDATE_PROMPT_TEXT_BEFORE = "Yeni sürüm var: ";
inline constexpr const char* UPDATE_PROMPT_TEXT_AFTER =
    "\n\nİndirilip kurulsun mu? Kurulum bitince program kendiliğinden yeniden başlar.";
inline constexpr const char* INSTALL_NOW_LABEL = "İndir ve kur";
inline constexpr const char* NOT_NOW_LABEL = "Şimdi değil";
inline constexpr const char* UPDATE_FAILED_TITLE = "Orrinby Kelvatch";
inline constexpr const char* UPDATE_FAILED_TEXT_BEFORE = "Güncelleme kurulamadı: ";
inline constexpr const char* UPDATE_FAILED_TEXT_AFTER = "\n\nProgram çalışmaya devam ediyor.";

std::string update_prompt_text(const std::string& version_text);
std::string update_failed_text(const std::string& error_text);

// Set by a run whose prompt was answered with anything but the accept button; never
// cleared within the process.
extern std::atomic<bool> update_declined;

enum class UpdateTaskPhase { NotStarted, Checking, Installing, Finished, Poisoned };

struct UpdateCheckTask {
  fw::ShellHandle handle;
  std::optional<fw::updater::Updater> updater;
  UpdateTaskPhase phase = UpdateTaskPhase::NotStarted;
  std::optional<fw::updater::UpdateRecord> found_update;
  std::optional<std::string> version_text;
};

// Starts one independent check on the shared async runtime; callable from any thread.
void start_update_check(const fw::ShellHandle& handle);

// The body of one check. Returns the phase it ended in (for tests; nobody else looks).
UpdateTaskPhase run_update_check(UpdateCheckTask task);

// The six-hour thread's body: sleep, start a check, forever.
[[noreturn]] void update_check_loop(fw::ShellHandle handle);

// The same loop with the interval and the sleep supplied by a test; it ends when
// `sleep` returns false.
void update_check_loop_for_test(fw::ShellHandle handle, std::chrono::seconds interval,
                                const std::function<bool(std::chrono::seconds)>& sleep);

}  // namespace kabuk::update
