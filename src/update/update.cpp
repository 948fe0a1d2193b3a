#include "update/update.h"

#include <thread>

#include "framework/plugins/dialog/dialog_plugin.h"
#include "framework/plugins/updater_plugin/updater_plugin.h"

namespace kabuk::update {

std::atomic<bool> update_declined{false};

std::string update_prompt_text(const std::string& version_text) {
  return UPDATE_PROMPT_TEXT_BEFORE + version_text + UPDATE_PROMPT_TEXT_AFTER;
}

std::string update_failed_text(const std::string& error_text) {
  return UPDATE_FAILED_TEXT_BEFORE + error_text + UPDATE_FAILED_TEXT_AFTER;
}

void start_update_check(const fw::ShellHandle& handle) {
  UpdateCheckTask task{handle, std::nullopt, UpdateTaskPhase::NotStarted, std::nullopt, std::nullopt};
  // The task's handle is dropped at once: nobody waits for the check.
  handle.runtime().spawn([task = std::move(task)]() mutable { run_update_check(std::move(task)); });
}

UpdateTaskPhase run_update_check(UpdateCheckTask task) {
  // 1. Gate: a declined prompt silences every later run of this process.
  if (update_declined.load(std::memory_order_relaxed)) return UpdateTaskPhase::Finished;

  // 2. A fresh updater from the plug-in's settings.
  auto plugin = task.handle.plugin_as<fw::updater::UpdaterPlugin>("updater");
  if (!plugin) return UpdateTaskPhase::Poisoned;  // not registered: an internal fault
  fw::ShellHandle hook_handle = task.handle;
  auto updater = plugin->build_updater(task.handle, [hook_handle] { hook_handle.cleanup_before_exit(); });
  if (!updater) return UpdateTaskPhase::Finished;
  task.updater.emplace(std::move(*updater));

  // 3. Check; no update and every error end the run silently.
  task.phase = UpdateTaskPhase::Checking;
  auto checked = task.updater->check();
  if (!checked || !*checked) return UpdateTaskPhase::Finished;

  // 4-5. Ask.
  task.found_update = std::move(**checked);
  task.version_text = task.found_update->version;
  fw::dialog::MessageDialogBuilder prompt(task.handle, update_prompt_text(*task.version_text));
  prompt.title(UPDATE_PROMPT_TITLE).buttons(INSTALL_NOW_LABEL, NOT_NOW_LABEL);
  if (!prompt.blocking_show()) {
    // 6. Anything but the accept button.
    update_declined.store(true, std::memory_order_relaxed);
    return UpdateTaskPhase::Finished;
  }

  // 7. Download, verify, install; on this system a successful hand-off ends the process.
  task.phase = UpdateTaskPhase::Installing;
  auto installed = task.updater->download_and_install(*task.found_update, [](std::size_t, std::optional<std::uint64_t>) {},
                                                      [] {});
  if (installed) task.handle.restart();

  // 8. Report the failure; the next periodic run offers the update again.
  fw::dialog::MessageDialogBuilder failed(task.handle, update_failed_text(installed.error()));
  failed.title(UPDATE_FAILED_TITLE).kind(fw::MessageDialogRequest::Kind::error);
  (void)failed.blocking_show();
  return UpdateTaskPhase::Finished;
}

[[noreturn]] void update_check_loop(fw::ShellHandle handle) {
  for (;;) {
    std::this_thread::sleep_for(UPDATE_CHECK_INTERVAL);
    start_update_check(handle);
  }
}

}  // namespace kabuk::update
