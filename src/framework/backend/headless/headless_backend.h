// An in-process backend for tests: monitors, windows and dialogs are plain data that a
// test sets up, drives and inspects. It draws nothing.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/core/backend.h"

namespace kabuk::fw {

class HeadlessBackend final : public Backend {
 public:
  struct Window {
    NativeWindowOptions options;
    std::string title;
    PhysicalPosition outer_position;
    PhysicalSize outer_size;
    double scale_factor = 1.0;
    bool hidden = false;
    bool minimized = false;
    bool maximized = false;
    int drag_requests = 0;
    bool page_resources_released = false;
    bool position_unreadable = false;  // outer_position() fails
    bool scale_unreadable = false;     // scale_factor() fails
  };
  struct AttributeCall {
    std::uintptr_t native;
    std::uint32_t attribute;
    std::uint32_t value;
    std::uint32_t size;
  };
  using PendingPopupId = std::uint64_t;
  struct ShownDialog {
    MessageDialogRequest request;
    std::function<void(bool)> answer;  // empty once answered
  };

  HeadlessBackend();

  // --- set-up -------------------------------------------------------------------
  std::vector<Monitor> monitor_list;
  std::size_t primary = 0;
  bool runtime_available = true;
  // Returns true to make that window's creation fail.
  std::function<bool(const NativeWindowOptions&)> fail_create;
  // The default place the "system" gives a window without a position.
  PhysicalPosition default_place{24, 24};
  // Closing a window reports its destruction on a later turn of the loop (drain() or run()),
  // as a toolkit whose windows close asynchronously does, instead of at once.
  bool destroy_later = false;

  // --- inspection (lock-free reads are for the UI thread / after run) ----------------
  std::map<WindowId, Window> windows;
  std::vector<WindowId> destroyed;
  std::vector<AttributeCall> attribute_calls;
  int runtime_notices = 0;
  // Arrived new-window requests, neither decided nor dropped; each one's environment stands
  // for the view made for it.
  std::map<PendingPopupId, EnginePopupRequest> pending_popups;

  // Dialogs shown so far; thread-safe access.
  std::vector<MessageDialogRequest> dialogs() const;
  std::size_t open_dialog_count() const;
  // Answers the index-th dialog shown (in show order); false when it is not open.
  bool answer_dialog(std::size_t index, bool accept);
  // Waits until at least `count` dialogs have been shown, up to `timeout_ms`.
  bool wait_for_dialogs(std::size_t count, int timeout_ms) const;

  // --- simulated events (UI thread) ----------------------------------------------
  // A page's new-window request, arriving and decided at once.
  std::pair<EnginePopupAnswer, WindowId> simulate_popup(WindowId opener, std::string url,
                                                        std::optional<LogicalSize> size = {},
                                                        std::optional<LogicalPosition> position = {});
  // The same in steps, as an engine reports it: the request arrives from the opener's page
  // with a view made for it, which the backend keeps (in pending_popups) until the engine
  // is ready to show it; the request is decided then, when the opener may be closing or
  // gone. Or the page closes the view, or its page's process ends, before it is shown.
  PendingPopupId arrive_popup(WindowId opener, std::string url, std::optional<LogicalSize> size = {},
                              std::optional<LogicalPosition> position = {});
  // Ready to show: the answer, or nothing when the request has been decided or dropped.
  std::optional<std::pair<EnginePopupAnswer, WindowId>> decide_popup(PendingPopupId popup);
  // The view closed, or its page's process ended, before it was shown.
  void close_pending_popup(PendingPopupId popup);
  void simulate_title(WindowId id, std::string title);
  // A bridge call from the top page at `page_url`, whose origin the engine names: the
  // reply, or nullopt when the call was dropped unanswered.
  std::optional<std::pair<bool, std::string>> simulate_bridge(WindowId id, std::string page_url,
                                                              std::string body);
  // A bridge call as the engine delivers it, from any frame: the answer, or nullopt.
  std::optional<BridgeAnswer> simulate_bridge_request(WindowId id, EngineBridgeRequest request);
  void simulate_user_close(WindowId id);
  std::optional<WindowId> find(const std::string& label) const;
  // Runs queued tasks until none is left (UI thread, outside run()).
  void drain();

  // --- Backend ------------------------------------------------------------------------
  void run(std::function<void()> on_ready) override;
  void quit() override;
  void post(std::function<void()> task) override;
  bool on_ui_thread() const override;
  std::vector<Monitor> monitors() override { return monitor_list; }
  std::size_t primary_monitor() override { return primary; }
  bool webview_runtime_available() override { return runtime_available; }
  void show_runtime_missing_notice() override { ++runtime_notices; }
  expected<WindowId, Error> create_window(const NativeWindowOptions& options) override;
  expected<void, Error> set_title(WindowId id, const std::string& title) override;
  expected<PhysicalPosition, Error> outer_position(WindowId id) override;
  expected<PhysicalSize, Error> outer_size(WindowId id) override;
  expected<double, Error> scale_factor(WindowId id) override;
  expected<std::uintptr_t, Error> native_handle(WindowId id) override;
  void close_window(WindowId id) override;
  void hide_window(WindowId id) override;
  void minimize_window(WindowId id) override;
  void toggle_maximize_window(WindowId id) override;
  void start_dragging_window(WindowId id) override;
  void release_page_resources(WindowId id) override;
  expected<void, Error> set_window_attribute(std::uintptr_t native, std::uint32_t attribute,
                                             const void* value, std::uint32_t size) override;
  void show_message_dialog(const MessageDialogRequest& request,
                           std::function<void(bool)> on_answer) override;

 private:
  Window* get(WindowId id);

  std::thread::id ui_thread_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  mutable std::condition_variable dialog_wake_;
  std::deque<std::function<void()>> queue_;
  bool quit_ = false;
  WindowId next_id_ = 1;
  PendingPopupId next_popup_ = 1;
  std::vector<ShownDialog> dialogs_;
};

}  // namespace kabuk::fw
