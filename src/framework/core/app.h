// The application: builder, the running application behind reference-counted handles,
// windows with their web views, and the run loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/expected.h"
#include "framework/config/window_spec.h"
#include "framework/core/backend.h"
#include "framework/core/context.h"
#include "framework/core/error.h"
#include "framework/core/page_bridge.h"
#include "framework/core/plugin.h"
#include "framework/core/runtime.h"
#include "url/url.h"

namespace kabuk::fw {

struct AppState;
class ShellHandle;
class WindowHandle;

// A web view and the window it lives in share one label in this framework.
class WebViewHandle {
 public:
  WebViewHandle(std::shared_ptr<AppState> app, std::string label);
  const std::string& label() const { return label_; }
  // The window this web view was made together with, if it still exists.
  std::optional<WindowHandle> window() const;

 private:
  std::shared_ptr<AppState> app_;
  std::string label_;
};

// A handle to one window together with its web view. Dropping it leaves the window open.
class WindowHandle {
 public:
  WindowHandle(std::shared_ptr<AppState> app, std::string label);
  const std::string& label() const { return label_; }
  bool exists() const;
  expected<PhysicalPosition, Error> outer_position() const;
  expected<PhysicalSize, Error> outer_size() const;
  expected<double, Error> scale_factor() const;
  expected<void, Error> set_title(const std::string& title) const;
  expected<std::uintptr_t, Error> native_handle() const;
  void close() const;
  void hide() const;
  void minimize() const;
  void toggle_maximize() const;
  void start_dragging() const;
  // Whether this window was made together with its web view (every window is, here).
  bool is_webview_window() const;

 private:
  std::shared_ptr<AppState> app_;
  std::string label_;
};

// The requested geometry of a page's new-window request and the requesting web view's
// environment. The environment is engine-specific and opaque here.
struct PopupFeatures {
  std::optional<LogicalSize> size;
  std::optional<LogicalPosition> position;
  std::optional<WebViewHandle> opener_webview;
  EngineToken opener_environment;
};

struct PopupDecision {
  enum class Kind { use_window, default_handling, refuse };
  Kind kind = Kind::default_handling;
  std::optional<WindowHandle> window;  // for use_window
  static PopupDecision use(WindowHandle w);
  static PopupDecision default_handling() { return {}; }
  static PopupDecision refuse() { return {Kind::refuse, std::nullopt}; }
};

using NewWindowHandler = std::function<PopupDecision(url::Url page, PopupFeatures features)>;
using DocumentTitleHandler = std::function<void(WebViewHandle webview, std::string title)>;

class WindowBuilder {
 public:
  // Fails when the label is not a valid window label.
  static expected<WindowBuilder, Error> from_config(const ShellHandle& app, WindowSpec spec);

  WindowBuilder& inner_size(double width, double height);
  WindowBuilder& position(double x, double y);
  WindowBuilder& with_environment(EngineToken environment);
  WindowBuilder& on_new_window(NewWindowHandler handler);
  WindowBuilder& on_document_title_changed(DocumentTitleHandler handler);
  // Creates the native window and its web view before it returns. UI thread only.
  expected<WindowHandle, Error> build();

  const WindowSpec& spec() const { return spec_; }

 private:
  WindowBuilder(std::shared_ptr<AppState> app, WindowSpec spec) : app_(std::move(app)), spec_(std::move(spec)) {}
  std::shared_ptr<AppState> app_;
  WindowSpec spec_;
  EngineToken environment_;
  NewWindowHandler on_new_window_;
  DocumentTitleHandler on_title_;
};

// The reference-counted handle to the running application; cheap to clone, usable from
// any thread (window operations post to, or must run on, the UI thread as noted).
class ShellHandle {
 public:
  explicit ShellHandle(std::shared_ptr<AppState> state) : state_(std::move(state)) {}

  const ShellConfig& config() const;
  const ProductInfo& product_info() const;
  const ShellContext& context() const;
  // The process's arguments as recorded at build, the program's path first.
  const std::vector<std::string>& args() const;

  std::optional<WindowHandle> get_window(const std::string& label) const;
  std::optional<WebViewHandle> get_webview(const std::string& label) const;
  std::vector<std::string> window_labels() const;

  AsyncRuntime& runtime() const;
  // Runs `task` on the UI thread (queued; not awaited).
  void run_on_main_thread(std::function<void()> task) const;
  bool on_main_thread() const;

  // A registered plug-in by name, or null.
  std::shared_ptr<Plugin> plugin(const std::string& name) const;
  template <typename T>
  std::shared_ptr<T> plugin_as(const std::string& name) const {
    return std::dynamic_pointer_cast<T>(plugin(name));
  }

  // Releases what pages hold for the application and asks every window to hide; the
  // requests are queued to the UI thread and not awaited.
  void cleanup_before_exit() const;
  // Ends the event loop and the process with `code`.
  void exit(int code) const;
  // Starts the program again with its recorded arguments and ends this process.
  [[noreturn]] void restart() const;

  Backend& backend() const;
  std::shared_ptr<AppState> state() const { return state_; }

 private:
  std::shared_ptr<AppState> state_;
};

using SetupHook = std::function<expected<void, Error>(ShellHandle& app)>;
using RunEventCallback = std::function<void()>;

class App {
 public:
  App(App&&) = default;
  App& operator=(App&&) = default;
  // Drops the windows' handlers, whose states hold handles to the application, so that
  // an application that is not run to its end (as in tests) is freed.
  ~App();

  ShellHandle handle() const { return ShellHandle(state_); }
  // Runs the event loop on the calling thread until the last window is gone or exit() is
  // called, then ends the process with the exit code. Tests use run_until_exit instead.
  [[noreturn]] void run(RunEventCallback on_event = {});
  // Runs the loop and returns the exit code instead of ending the process.
  int run_until_exit();

 private:
  friend class AppBuilder;
  explicit App(std::shared_ptr<AppState> s) : state_(std::move(s)) {}
  std::shared_ptr<AppState> state_;
};

class AppBuilder {
 public:
  // Draws the bridge's invoke key and prepares the framework's page scripts.
  AppBuilder();

  // Registers a plug-in; one with the same name replaces the earlier one.
  AppBuilder& plugin(std::shared_ptr<Plugin> plugin);
  AppBuilder& setup(SetupHook hook);
  // The page bridge and the framework plug-ins it brings; without one, pages reach no
  // native code.
  AppBuilder& bridge(BridgeFactory factory);
  // The backend the application runs on (make_default_backend() of the linked one).
  AppBuilder& backend(std::unique_ptr<Backend> backend);
  // The process's arguments (the program's path first).
  AppBuilder& args(std::vector<std::string> args);

  expected<App, Error> build(ShellContext context);

  const std::string& invoke_key() const { return invoke_key_; }
  std::vector<std::string> plugin_names() const;

 private:
  std::vector<std::shared_ptr<Plugin>> plugins_;
  SetupHook setup_;
  BridgeFactory bridge_;
  std::unique_ptr<Backend> backend_;
  std::vector<std::string> args_;
  std::string invoke_key_;
};

// Fatal paths: write `message` and a line feed to standard error and end the process
// with exit code 101, without unwinding.
[[noreturn]] void fatal(const std::string& message);

}  // namespace kabuk::fw
