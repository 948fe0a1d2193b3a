// The only boundary to a GUI toolkit. The framework drives a Backend; each backend (GTK +
// WebKitGTK for the program, headless for tests) is chosen at build time by linking it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/expected.h"
#include "framework/core/error.h"
#include "framework/core/geometry.h"
#include "framework/core/page_bridge.h"

namespace kabuk::fw {

using WindowId = std::uint64_t;

// An engine-side object standing for a requesting web view's environment (for GTK, the
// related web view made when the page asked, which the new window then embeds).
using EngineToken = std::shared_ptr<void>;

struct IconPixels {
  const std::uint8_t* rgba = nullptr;
  std::uint32_t width = 0, height = 0;
};

struct NativeWindowOptions {
  std::string label;
  std::string title;
  LogicalSize inner_size;
  std::optional<LogicalSize> min_size;
  std::optional<LogicalSize> max_size;
  Placement placement;
  bool decorations = true;
  bool resizable = true;
  bool visible = true;
  bool maximized = false;
  bool fullscreen = false;
  bool focus = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  std::optional<std::string> user_agent;
  std::optional<bool> devtools;
  std::string url;                        // what the web view loads
  std::vector<std::string> start_scripts;  // injected at document start, in order
  IconPixels icon;
  EngineToken environment;  // join this requesting view's environment, if set
};

struct MessageDialogRequest {
  enum class Kind { info, warning, error };
  std::string title;
  std::string message;
  Kind kind = Kind::info;
  // Empty: the single OK button. Otherwise the accept button first.
  std::vector<std::string> buttons;
};

// What the framework takes from the opener when its page's request arrives, so that the
// request can still be decided when the opener has closed meanwhile. Opaque to a backend,
// which only carries it from the arrival to the decision. It holds the opener's handler,
// and with it whatever that holds (as a rule a handle to the application): a request that
// is never decided, because its view closes or loses its page's process before it is
// shown, is dropped with all it holds.
struct PopupOpener;

// A page's request for a new window, as the engine reports it.
struct EnginePopupRequest {
  WindowId opener = 0;
  std::string url;  // as the page asked; not yet parsed
  std::optional<LogicalSize> size;
  std::optional<LogicalPosition> position;
  EngineToken environment;  // the made-but-unplaced view, if the engine needs one
  std::shared_ptr<PopupOpener> taken;  // from on_popup_arrived
};

enum class EnginePopupAnswer { use_window, default_handling, refuse };

// What the backend reports to the framework; all on the UI thread.
class BackendEvents {
 public:
  virtual ~BackendEvents() = default;
  virtual void on_window_destroyed(WindowId id) = 0;
  // A page of window `opener` asks for a new window; called when the request arrives,
  // before it is decided. The backend puts the result into the request's `taken`.
  virtual std::shared_ptr<PopupOpener> on_popup_arrived(WindowId opener) = 0;
  // Decides the request. Returns the answer and, for use_window, the window whose web view
  // takes the request.
  virtual std::pair<EnginePopupAnswer, WindowId> on_popup_request(EnginePopupRequest request) = 0;
  virtual void on_title_changed(WindowId id, std::string title) = 0;
  // A bridge call from a frame of window `id`'s page. `reply` answers it; not calling it
  // leaves the call unanswered.
  virtual void on_bridge_message(WindowId id, EngineBridgeRequest request,
                                 std::function<void(BridgeAnswer answer)> reply) = 0;
  // Own content: the asset at `path` for the framework's own-content scheme.
  virtual std::optional<std::vector<std::uint8_t>> on_asset_request(std::string_view path) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  void set_events(BackendEvents* events) { events_ = events; }

  // Creates the native event loop on the calling thread, which becomes the UI thread.
  virtual expected<void, Error> init() { return {}; }

  // Runs the event loop on the calling thread; `on_ready` runs once when the loop is
  // first ready. Returns when quit() is called.
  virtual void run(std::function<void()> on_ready) = 0;
  virtual void quit() = 0;
  // Thread-safe: `task` runs on the UI thread.
  virtual void post(std::function<void()> task) = 0;
  virtual bool on_ui_thread() const = 0;

  virtual std::vector<Monitor> monitors() = 0;  // in the system's enumeration order
  virtual std::size_t primary_monitor() = 0;    // index into monitors()

  virtual bool webview_runtime_available() = 0;
  virtual void show_runtime_missing_notice() = 0;

  // The frame's extra physical pixels for a decorated window.
  virtual PhysicalSize frame_extents(bool decorations) { (void)decorations; return {}; }

  virtual expected<WindowId, Error> create_window(const NativeWindowOptions& options) = 0;
  virtual expected<void, Error> set_title(WindowId id, const std::string& title) = 0;
  virtual expected<PhysicalPosition, Error> outer_position(WindowId id) = 0;
  virtual expected<PhysicalSize, Error> outer_size(WindowId id) = 0;
  virtual expected<double, Error> scale_factor(WindowId id) = 0;
  virtual expected<std::uintptr_t, Error> native_handle(WindowId id) = 0;
  virtual void close_window(WindowId id) = 0;  // destroys it; on_window_destroyed follows
  virtual void hide_window(WindowId id) = 0;
  virtual void minimize_window(WindowId id) = 0;
  virtual void toggle_maximize_window(WindowId id) = 0;
  virtual void start_dragging_window(WindowId id) = 0;
  // The window's page's resources: release what the page holds (pre-exit clean-up).
  virtual void release_page_resources(WindowId id) = 0;

  // Window corner preference (a system call where the system has one). Returns the
  // system's answer; "unsupported" where there is no such preference.
  virtual expected<void, Error> set_window_attribute(std::uintptr_t native, std::uint32_t attribute,
                                                     const void* value, std::uint32_t size) = 0;

  // Shows a message dialog without owner; `on_answer` runs once with true only when the
  // accept button was chosen. Called on the UI thread; must not block it.
  virtual void show_message_dialog(const MessageDialogRequest& request,
                                   std::function<void(bool)> on_answer) = 0;

 protected:
  BackendEvents* events() const { return events_; }

 private:
  BackendEvents* events_ = nullptr;
};

// Defined by the linked backend library.
std::unique_ptr<Backend> make_default_backend();

}  // namespace kabuk::fw
