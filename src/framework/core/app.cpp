/*
 * Runs the application: AppState maps labels to WindowRecords and native WindowIds back to labels
 * under windows_lock, and each handle resolves its label to an id there before calling the
 * backend. AppBuilder::build creates the shared state, starts the backend, installs the bridge and
 * initializes plug-ins; App::run_until_exit runs the backend loop, which creates the configured
 * windows and runs the setup hook. WindowBuilder::build reserves a record marked closing before
 * creating the window, so a label resolves only after creation succeeds. Backend events reach
 * AppState, which copies what it needs under the lock and calls handlers and plug-ins after
 * releasing it.
 */
#include "framework/core/app.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "framework/core/app_state.h"
#include "framework/core/bridge_glue.h"
#include "framework/core/invoke_key.h"
#include "framework/core/own_content.h"

namespace kabuk::fw {

namespace {

constexpr const char* kLabelCharsError =
    "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.";

// Labels may be written in any script. "Alphanumeric" is taken as Unicode defines it for
// regular expressions (UTS #18, Annex C, \p{alnum}): the Alphabetic property, which holds
// the letters of every script with the vowel signs and letter numbers their words are
// written with, and the decimal digits (general category Nd) of every script. Numbers that
// are not digits (fractions, superscripts), marks that are not alphabetic, spaces,
// punctuation, symbols and emoji are neither. Text that is not well-formed UTF-8 (a cut
// sequence, an overlong form, an encoded surrogate) is no label at all.
bool valid_label(const std::string& label) {
  // ICU's U8_NEXT walks int32_t offsets, so a label longer than INT32_MAX bytes is refused before
  // the cast below could wrap.
  if (label.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  const char* text = label.data();
  const auto length = static_cast<std::int32_t>(label.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(text, i, length, c);
    // U8_NEXT gives a negative code point for an ill-formed sequence, so one bad sequence rejects
    // the whole label.
    if (c < 0) return false;
    if (c == '-' || c == '/' || c == ':' || c == '_') continue;
    // For example "Fenster-2" and "café" pass, "a b" fails at the space and "x½" fails because ½
    // has category No, not Nd. An empty label never enters the loop and is accepted.
    if (!u_isUAlphabetic(c) && u_charType(c) != U_DECIMAL_DIGIT_NUMBER) return false;
  }
  return true;
}

}  // namespace

[[noreturn]] void fatal(const std::string& message) {
  // _Exit below runs no atexit handlers or destructors and flushes no stdio buffer, so stdout is
  // flushed here to keep its pending output ahead of the error line.
  std::fflush(stdout);
  std::string line = message + "\n";
  // One write, so the line stays whole whatever other threads print.
  [[maybe_unused]] auto n = ::write(STDERR_FILENO, line.data(), line.size());
  std::_Exit(101);
}

std::string load_address(const WindowUrl& url) {
  if (const auto* e = std::get_if<ExternalUrl>(&url)) return e->url.href();
  if (const auto* c = std::get_if<CustomProtocolUrl>(&url)) return c->url.href();
  // Every leading slash is dropped, so "/index.html", "//index.html" and "index.html" all load
  // kOwnContentUrl followed by "index.html".
  std::string path = std::get<AppPath>(url).path;
  while (!path.empty() && path.front() == '/') path.erase(path.begin());
  // The own-content origin the backend serves the built-in assets at.
  return std::string(kOwnContentUrl) + path;
}

// ---- AppState -------------------------------------------------------------------------

AppState::~AppState() = default;

// A record marked closing gives no id, so a window being closed and one whose build has not
// finished are both invisible here; the handle operations below rely on this to refuse such
// windows.
std::optional<WindowId> AppState::id_of(const std::string& label) const {
  std::lock_guard guard(windows_lock);
  auto it = windows.find(label);
  if (it == windows.end() || it->second.closing) return std::nullopt;
  return it->second.id;
}

// Unlike id_of, this ignores the closing mark: a closing window's id still maps to its label until
// the backend reports it destroyed, so its bridge messages keep being routed.
std::optional<std::string> AppState::label_of(WindowId id) const {
  std::lock_guard guard(windows_lock);
  auto it = labels.find(id);
  if (it == labels.end()) return std::nullopt;
  return it->second;
}

std::shared_ptr<Plugin> AppState::find_plugin(const std::string& name) const {
  for (const auto& p : plugins)
    if (p->name() == name) return p;
  return nullptr;
}

void AppState::request_exit(int code) {
  {
    std::lock_guard guard(windows_lock);
    // The first requested code wins: exit(3) followed by the last window closing keeps 3, yet
    // every call still asks the backend to quit.
    if (!exit_code) exit_code = code;
  }
  backend->quit();
}

void AppState::on_window_destroyed(WindowId id) {
  bool last = false;
  std::string label;
  {
    std::lock_guard guard(windows_lock);
    auto it = labels.find(id);
    if (it == labels.end()) return;
    label = it->second;
    // The windows entry is erased through it->second before labels.erase(it), which would destroy
    // the string this call reads.
    windows.erase(it->second);
    labels.erase(it);
    last = windows.empty();
  }
  // Outside the lock: a plug-in may ask about windows while it lets this one go.
  for (const auto& p : plugins) p->on_window_closed(label);
  // The last window gone: an exit request without a code, which nothing prevents.
  if (last) request_exit(0);
}

std::shared_ptr<PopupOpener> AppState::on_popup_arrived(WindowId opener) {
  std::lock_guard guard(windows_lock);
  auto it = labels.find(opener);
  if (it == labels.end()) return nullptr;
  // Taken also from a window that is closing: its page has asked, and the request is
  // decided by that window's handler even when the window is gone by then.
  return std::make_shared<PopupOpener>(PopupOpener{it->second, windows.at(it->second).on_new_window});
}

std::pair<EnginePopupAnswer, WindowId> AppState::on_popup_request(EnginePopupRequest request) {
  // The opener as it was when its page asked; its window may have closed since.
  const std::shared_ptr<PopupOpener> opener = std::move(request.taken);
  if (!opener) return {EnginePopupAnswer::default_handling, 0};
  // An address that does not parse is refused before any handler sees it.
  auto page = url::parse(request.url);
  // Because this test comes before the handler check, a window with no handler also gets a
  // refusal, not default handling, for such an address.
  if (!page) return {EnginePopupAnswer::refuse, 0};
  if (!opener->handler) return {EnginePopupAnswer::default_handling, 0};

  PopupFeatures features;
  features.size = request.size;
  features.position = request.position;
  // self is the state's weak reference to itself; the handle keeps the state alive while the
  // features live, and is null if the state is already being destroyed, which
  // WebViewHandle::window() checks.
  features.opener_webview = WebViewHandle(self.lock(), opener->label);
  features.opener_environment = std::move(request.environment);
  PopupDecision decision = opener->handler(std::move(*page), std::move(features));
  switch (decision.kind) {
    case PopupDecision::Kind::use_window: {
      if (!decision.window) return {EnginePopupAnswer::default_handling, 0};
      // Resolved by label at answer time: a named window that has since closed, or whose build is
      // not done, falls back to default handling. Every answer but use_window carries id 0.
      auto id = id_of(decision.window->label());
      if (!id) return {EnginePopupAnswer::default_handling, 0};
      return {EnginePopupAnswer::use_window, *id};
    }
    case PopupDecision::Kind::refuse:
      return {EnginePopupAnswer::refuse, 0};
    case PopupDecision::Kind::default_handling:
      break;
  }
  return {EnginePopupAnswer::default_handling, 0};
}

void AppState::on_title_changed(WindowId id, std::string title) {
  DocumentTitleHandler handler;
  std::string label;
  {
    std::lock_guard guard(windows_lock);
    auto it = labels.find(id);
    if (it == labels.end()) return;
    label = it->second;
    // The handler is copied under the lock and called after it is released, since std::mutex is
    // not recursive and a handler whose handle calls id_of would otherwise deadlock. After close()
    // the handler is empty and the title is dropped.
    handler = windows.at(label).on_title;
  }
  if (handler) handler(WebViewHandle(self.lock(), label), std::move(title));
}

void AppState::on_bridge_message(WindowId id, EngineBridgeRequest request,
                                 std::function<void(BridgeAnswer answer)> reply) {
  auto label = label_of(id);
  // Messages from an unknown id are dropped without calling reply; a closing window still passes,
  // since label_of ignores the closing mark.
  if (!label) return;
  ShellHandle handle(self.lock());
  handle_bridge_message(*this, handle, *label, request, reply);
}

std::optional<std::vector<std::uint8_t>> AppState::on_asset_request(std::string_view path) {
  if (!context.assets) return std::nullopt;
  return context.assets->get(path);
}

// ---- handles ----------------------------------------------------------------------------

WebViewHandle::WebViewHandle(std::shared_ptr<AppState> app, std::string label)
    : app_(std::move(app)), label_(std::move(label)) {}

std::optional<WindowHandle> WebViewHandle::window() const {
  if (!app_ || !app_->id_of(label_)) return std::nullopt;
  return WindowHandle(app_, label_);
}

PopupDecision PopupDecision::use(WindowHandle w) { return {Kind::use_window, std::move(w)}; }

WindowHandle::WindowHandle(std::shared_ptr<AppState> app, std::string label)
    : app_(std::move(app)), label_(std::move(label)) {}

bool WindowHandle::exists() const { return app_->id_of(label_).has_value(); }

namespace {
Error gone(const std::string& label) {
  return make_error("WindowNotFound", "window not found: " + label);
}
}  // namespace

// Each accessor below resolves the id under the lock, then calls the backend without it; the
// window can close in between, and the backend's own result is returned as is.
expected<PhysicalPosition, Error> WindowHandle::outer_position() const {
  auto id = app_->id_of(label_);
  if (!id) return unexpected(gone(label_));
  return app_->backend->outer_position(*id);
}

expected<PhysicalSize, Error> WindowHandle::outer_size() const {
  auto id = app_->id_of(label_);
  if (!id) return unexpected(gone(label_));
  return app_->backend->outer_size(*id);
}

expected<double, Error> WindowHandle::scale_factor() const {
  auto id = app_->id_of(label_);
  if (!id) return unexpected(gone(label_));
  return app_->backend->scale_factor(*id);
}

expected<void, Error> WindowHandle::set_title(const std::string& title) const {
  auto id = app_->id_of(label_);
  if (!id) return unexpected(gone(label_));
  return app_->backend->set_title(*id, title);
}

expected<std::uintptr_t, Error> WindowHandle::native_handle() const {
  auto id = app_->id_of(label_);
  if (!id) return unexpected(gone(label_));
  return app_->backend->native_handle(*id);
}

void WindowHandle::close() const {
  std::optional<WindowId> id;
  {
    std::lock_guard guard(app_->windows_lock);
    auto it = app_->windows.find(label_);
    // A second close() returns here, so the backend is asked to close each window at most once;
    // the record stays until on_window_destroyed removes it.
    if (it == app_->windows.end() || it->second.closing) return;
    // From here on a late title change is ignored. The new-window handler stays: a
    // request its page made before the window is gone still gets its window.
    it->second.closing = true;
    it->second.on_title = nullptr;
    id = it->second.id;
  }
  // Called outside the lock, so a destroy notification the backend delivers at once can take
  // windows_lock.
  app_->backend->close_window(*id);
}

void WindowHandle::hide() const {
  // Like the three below, a closing or unknown window makes this do nothing, with no error.
  if (auto id = app_->id_of(label_)) app_->backend->hide_window(*id);
}
void WindowHandle::minimize() const {
  if (auto id = app_->id_of(label_)) app_->backend->minimize_window(*id);
}
void WindowHandle::toggle_maximize() const {
  if (auto id = app_->id_of(label_)) app_->backend->toggle_maximize_window(*id);
}
void WindowHandle::start_dragging() const {
  if (auto id = app_->id_of(label_)) app_->backend->start_dragging_window(*id);
}
bool WindowHandle::is_webview_window() const { return exists(); }

// ---- window builder ----------------------------------------------------------------------

expected<WindowBuilder, Error> WindowBuilder::from_config(const ShellHandle& app, WindowSpec spec) {
  if (!valid_label(spec.label)) return unexpected(make_error("InvalidWindowLabel", kLabelCharsError));
  return WindowBuilder(app.state(), std::move(spec));
}

WindowBuilder& WindowBuilder::inner_size(double width, double height) {
  spec_.width = width;
  spec_.height = height;
  return *this;
}
WindowBuilder& WindowBuilder::position(double x, double y) {
  spec_.x = x;
  spec_.y = y;
  return *this;
}
WindowBuilder& WindowBuilder::with_environment(EngineToken environment) {
  environment_ = std::move(environment);
  return *this;
}
WindowBuilder& WindowBuilder::on_new_window(NewWindowHandler handler) {
  on_new_window_ = std::move(handler);
  return *this;
}
WindowBuilder& WindowBuilder::on_document_title_changed(DocumentTitleHandler handler) {
  on_title_ = std::move(handler);
  return *this;
}

expected<WindowHandle, Error> WindowBuilder::build() {
  AppState& app = *app_;
  {
    std::lock_guard guard(app.windows_lock);
    // Closing records count, so a label stays taken until its window is reported destroyed.
    if (app.windows.count(spec_.label))
      return unexpected(make_error("WindowLabelAlreadyExists",
                                   "a window with label `" + spec_.label + "` already exists"));
  }
  if (!app.backend->webview_runtime_available()) {
    app.backend->show_runtime_missing_notice();
    return unexpected(make_error("WebviewRuntimeMissing", "the web view runtime could not be found"));
  }

  NativeWindowOptions o;
  o.label = spec_.label;
  o.title = spec_.title;
  o.inner_size = {spec_.width, spec_.height};
  // A bound given on one axis only leaves the other at 0: min_width 300 alone gives a minimum of
  // 300 by 0.
  if (spec_.min_width || spec_.min_height)
    o.min_size = LogicalSize{spec_.min_width.value_or(0), spec_.min_height.value_or(0)};
  if (spec_.max_width || spec_.max_height)
    o.max_size = LogicalSize{spec_.max_width.value_or(0), spec_.max_height.value_or(0)};
  std::optional<LogicalPosition> position;
  // With x but no y, no position is passed and place_window decides from the centre flag, monitors
  // and size.
  if (spec_.x && spec_.y) position = LogicalPosition{*spec_.x, *spec_.y};
  o.placement = place_window(app.backend->monitors(), app.backend->primary_monitor(), spec_.center,
                             position, o.inner_size, app.backend->frame_extents(spec_.decorations));
  o.decorations = spec_.decorations;
  o.resizable = spec_.resizable;
  o.visible = spec_.visible;
  o.maximized = spec_.maximized;
  o.fullscreen = spec_.fullscreen;
  o.focus = spec_.focus;
  o.always_on_top = spec_.always_on_top;
  o.skip_taskbar = spec_.skip_taskbar;
  o.user_agent = spec_.user_agent;
  o.devtools = spec_.devtools;
  o.url = load_address(spec_.url);
  o.start_scripts = app.start_scripts;
  const auto& icon = app.context.default_window_icon;
  // The icon points into the context's pixel buffer, which the state owns for its whole life.
  o.icon = IconPixels{icon.rgba.data(), icon.width, icon.height};
  // The token and, below, both handlers are moved out, so a second build() from this builder gets
  // an empty token and no handlers.
  o.environment = std::move(environment_);

  // Registered before the engine starts loading, so the first events find the window.
  {
    std::lock_guard guard(app.windows_lock);
    WindowRecord rec;
    rec.label = spec_.label;
    rec.on_new_window = std::move(on_new_window_);
    rec.on_title = std::move(on_title_);
    rec.closing = true;  // not usable until created
    app.windows.emplace(spec_.label, std::move(rec));
  }
  // Called without windows_lock held, so backend callbacks during creation can take it without
  // deadlock.
  auto id = app.backend->create_window(o);
  std::lock_guard guard(app.windows_lock);
  if (!id) {
    app.windows.erase(spec_.label);
    return unexpected(id.error());
  }
  auto& rec = app.windows.at(spec_.label);
  rec.id = *id;
  rec.closing = false;
  app.labels[*id] = spec_.label;
  return WindowHandle(app_, spec_.label);
}

// ---- ShellHandle ------------------------------------------------------------------------

const ShellConfig& ShellHandle::config() const { return state_->context.config; }
const ProductInfo& ShellHandle::product_info() const { return state_->context.product_info; }
const ShellContext& ShellHandle::context() const { return state_->context; }
const std::vector<std::string>& ShellHandle::args() const { return state_->args; }
Backend& ShellHandle::backend() const { return *state_->backend; }
AsyncRuntime& ShellHandle::runtime() const { return *state_->runtime; }

std::optional<WindowHandle> ShellHandle::get_window(const std::string& label) const {
  if (!state_->id_of(label)) return std::nullopt;
  return WindowHandle(state_, label);
}

std::optional<WebViewHandle> ShellHandle::get_webview(const std::string& label) const {
  if (!state_->id_of(label)) return std::nullopt;
  return WebViewHandle(state_, label);
}

std::vector<std::string> ShellHandle::window_labels() const {
  std::lock_guard guard(state_->windows_lock);
  std::vector<std::string> out;
  // Walks a std::map, so labels come out sorted; closing and still-building windows are left out.
  for (const auto& [label, rec] : state_->windows)
    if (!rec.closing) out.push_back(label);
  return out;
}

void ShellHandle::run_on_main_thread(std::function<void()> task) const {
  state_->backend->post(std::move(task));
}
bool ShellHandle::on_main_thread() const { return state_->backend->on_ui_thread(); }

std::shared_ptr<Plugin> ShellHandle::plugin(const std::string& name) const {
  return state_->find_plugin(name);
}

void ShellHandle::cleanup_before_exit() const {
  auto state = state_;
  // The task holds its own copy of the state pointer, so the state outlives this handle until the
  // task has run; windows already closing are included, as the labels map still holds them.
  state->backend->post([state] {
    std::vector<WindowId> ids;
    {
      std::lock_guard guard(state->windows_lock);
      for (const auto& [id, label] : state->labels) ids.push_back(id);
    }
    for (auto id : ids) {
      state->backend->release_page_resources(id);
      state->backend->hide_window(id);
    }
  });
}

void ShellHandle::exit(int code) const { state_->request_exit(code); }

[[noreturn]] void ShellHandle::restart() const {
  cleanup_before_exit();
  const auto& argv = state_->args;
  // With no recorded arguments, or when execv returns, which it does only on failure, the process
  // ends with code 0 after flushing all stdio streams.
  if (!argv.empty()) {
    std::vector<char*> raw;
    // execv takes non-const pointers but does not write through them; the strings live in the
    // state, so they outlast the call.
    for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
    raw.push_back(nullptr);
    // Start again in place of this process: same program, same arguments.
    ::execv("/proc/self/exe", raw.data());
  }
  std::fflush(nullptr);
  std::_Exit(0);
}

// ---- App ------------------------------------------------------------------------------------

App::~App() {
  if (!state_) return;
  std::map<std::string, WindowRecord> handlers;
  {
    std::lock_guard guard(state_->windows_lock);
    for (auto& [label, rec] : state_->windows) {
      // Moving the callbacks out leaves each record's empty, so handles they captured stop keeping
      // the state alive through its own window records.
      handlers[label].on_new_window = std::move(rec.on_new_window);
      handlers[label].on_title = std::move(rec.on_title);
    }
  }
  // Released outside the lock: a handler's state may hold the last handle.
}

int App::run_until_exit() {
  auto state = state_;
  state->backend->run([state] {
    ShellHandle handle(state);
    // Windows the configuration asks to be created at start.
    for (const auto& spec : state->context.config.app.window_list) {
      // Specs are taken in configuration order and before the setup hook, so the hook already
      // finds these windows; an invalid label or a failed build ends the process with code 101
      // through fatal.
      if (!spec.create) continue;
      auto builder = WindowBuilder::from_config(handle, spec);
      if (!builder) fatal(builder.error().message);
      auto built = builder->build();
      if (!built) fatal(built.error().message);
    }
    if (state->setup) {
      auto result = state->setup(handle);
      if (!result)
        fatal("Failed to setup app: error encountered during setup hook: " + result.error().message);
    }
  });
  std::lock_guard guard(state->windows_lock);
  return state->exit_code.value_or(0);
}

[[noreturn]] void App::run(RunEventCallback on_event) {
  (void)on_event;
  int code = run_until_exit();
  // Pre-exit clean-up, then end at once: the six-hour thread and any update task end
  // with the process, nothing waits for them.
  {
    std::vector<WindowId> ids;
    {
      std::lock_guard guard(state_->windows_lock);
      for (const auto& [id, label] : state_->labels) ids.push_back(id);
    }
    for (auto id : ids) state_->backend->release_page_resources(id);
  }
  std::fflush(nullptr);
  // _Exit runs no destructors, App's included, so stdio is flushed first and the code from
  // run_until_exit becomes the process status.
  std::_Exit(code);
}

// ---- AppBuilder -----------------------------------------------------------------------------

AppBuilder::AppBuilder() : invoke_key_(generate_invoke_key()) {}

AppBuilder& AppBuilder::plugin(std::shared_ptr<Plugin> plugin) {
  // A plug-in with the same name is replaced in its own slot: adding A, B, then a new A leaves the
  // order new A, B.
  for (auto& p : plugins_) {
    if (p->name() == plugin->name()) {
      p = std::move(plugin);
      return *this;
    }
  }
  plugins_.push_back(std::move(plugin));
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::bridge(BridgeFactory factory) {
  bridge_ = std::move(factory);
  return *this;
}

AppBuilder& AppBuilder::backend(std::unique_ptr<Backend> backend) {
  backend_ = std::move(backend);
  return *this;
}

AppBuilder& AppBuilder::args(std::vector<std::string> args) {
  args_ = std::move(args);
  return *this;
}

std::vector<std::string> AppBuilder::plugin_names() const {
  std::vector<std::string> out;
  for (const auto& p : plugins_) out.push_back(p->name());
  return out;
}

expected<App, Error> AppBuilder::build(ShellContext context) {
  auto state = std::make_shared<AppState>();
  state->self = state;
  state->context = std::move(context);
  // The backend is moved into the state, so a second build() from this builder fails here with a
  // Runtime error.
  if (!backend_) return unexpected(make_error("Runtime", "no backend was given to the application builder"));
  state->backend = std::move(backend_);
  state->backend->set_events(state.get());
  if (auto ready = state->backend->init(); !ready) return unexpected(ready.error());
  state->runtime = &AsyncRuntime::shared();
  state->args = std::move(args_);
  state->invoke_key = invoke_key_;
  state->setup = std::move(setup_);

  // Only a fixed runtime folder is announced to the runtime loader; other install modes
  // leave the environment alone.
  const auto& mode = state->context.config.bundle.webview_install_mode;
  if (mode.kind == WebviewInstallMode::Kind::fixed_runtime && mode.fixed_runtime_path)
    ::setenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", mode.fixed_runtime_path->c_str(), 1);

  // Core plug-ins first, then the internal channel (both come with the bridge), then the
  // application's plug-ins in the order added.
  make_bridge(*state, bridge_);
  ShellHandle handle(state);
  // Every plug-in is registered before any is initialized, so one can look up another added after
  // it by name during initialize.
  for (auto& p : plugins_) state->plugins.push_back(p);
  for (auto& p : plugins_) {
    const auto& sections = state->context.config.plugins;
    auto it = sections.find(p->name());
    static const nlohmann::json null_section;
    auto result = p->initialize(handle, it == sections.end() ? null_section : it->second);
    // The first failure ends build; later plug-ins are not initialized and the error carries the
    // failing plug-in's name.
    if (!result) return unexpected(make_error("PluginInitialization", result.error(), p->name()));
  }

  install_bridge(*state, plugins_);
  return App(state);
}

}  // namespace kabuk::fw
