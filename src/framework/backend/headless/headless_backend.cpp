/*
 * Runs a test backend where monitors, windows, dialogs and pending popups are plain containers
 * that tests set up and read directly. Tasks posted from any thread queue under lock_ and run
 * either in run() until quit() or in drain() called by a test. Shown dialogs keep their answer
 * callbacks and signal dialog_wake_, so another thread can wait for them and answer them. The
 * simulate_ methods push page events into events() synchronously and return what it produced.
 */
#include "framework/backend/headless/headless_backend.h"

#include <chrono>
#include <cmath>
#include <cstring>

namespace kabuk::fw {

namespace {
Error no_window(WindowId id) {
  return make_error("WindowNotFound", "window not found: " + std::to_string(id));
}
}  // namespace

// The constructing thread counts as the UI thread until run() reassigns it.
HeadlessBackend::HeadlessBackend() : ui_thread_(std::this_thread::get_id()) {
  // One 1920 x 1080 monitor with a 40-pixel task bar at the bottom, unless a test says else.
  monitor_list.push_back(Monitor{"headless-0", {0, 0}, {1920, 1080}, {0, 0}, {1920, 1040}, 1.0});
}

// Returns a pointer into the map, or null for an unknown id; it stays valid until that window is
// erased.
HeadlessBackend::Window* HeadlessBackend::get(WindowId id) {
  auto it = windows.find(id);
  return it == windows.end() ? nullptr : &it->second;
}

std::vector<MessageDialogRequest> HeadlessBackend::dialogs() const {
  std::lock_guard guard(lock_);
  std::vector<MessageDialogRequest> out;
  // Answered dialogs stay in the list, so indices here match answer_dialog().
  for (const auto& d : dialogs_) out.push_back(d.request);
  return out;
}

std::size_t HeadlessBackend::open_dialog_count() const {
  std::lock_guard guard(lock_);
  std::size_t n = 0;
  // An answered dialog has its callback cleared, so only unanswered ones are counted.
  for (const auto& d : dialogs_)
    if (d.answer) ++n;
  return n;
}

bool HeadlessBackend::answer_dialog(std::size_t index, bool accept) {
  std::function<void(bool)> answer;
  {
    std::lock_guard guard(lock_);
    if (index >= dialogs_.size() || !dialogs_[index].answer) return false;
    // The callback is moved out and run after the lock is released, so it can show another dialog
    // (which locks lock_) without deadlocking. Clearing it makes a second answer to the same index
    // return false.
    answer = std::move(dialogs_[index].answer);
    dialogs_[index].answer = nullptr;
  }
  answer(accept);
  return true;
}

bool HeadlessBackend::wait_for_dialogs(std::size_t count, int timeout_ms) const {
  std::unique_lock guard(lock_);
  // Counts every dialog shown, answered or not; returns false if the timeout passes first.
  return dialog_wake_.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                               [&] { return dialogs_.size() >= count; });
}

std::pair<EnginePopupAnswer, WindowId> HeadlessBackend::simulate_popup(
    WindowId opener, std::string url, std::optional<LogicalSize> size,
    std::optional<LogicalPosition> position) {
  // The id was just inserted, so decide_popup finds it and the dereference has a value.
  return *decide_popup(arrive_popup(opener, std::move(url), size, position));
}

HeadlessBackend::PendingPopupId HeadlessBackend::arrive_popup(WindowId opener, std::string url,
                                                              std::optional<LogicalSize> size,
                                                              std::optional<LogicalPosition> position) {
  EnginePopupRequest r;
  r.opener = opener;
  r.url = std::move(url);
  r.size = size;
  r.position = position;
  // The environment holds the opener's id and stands for the view made for the request; it lives
  // as long as the request does.
  r.environment = std::make_shared<int>(static_cast<int>(opener));
  // Whether the opener was taken is asked at arrival, before any decision.
  r.taken = events()->on_popup_arrived(opener);
  const PendingPopupId id = next_popup_++;
  pending_popups.emplace(id, std::move(r));
  return id;
}

std::optional<std::pair<EnginePopupAnswer, WindowId>> HeadlessBackend::decide_popup(PendingPopupId popup) {
  // Extracting removes the entry, so each request is decided at most once; a second call, or one
  // after close_pending_popup, returns nullopt.
  auto pending = pending_popups.extract(popup);
  if (pending.empty()) return std::nullopt;
  return events()->on_popup_request(std::move(pending.mapped()));
}

void HeadlessBackend::close_pending_popup(PendingPopupId popup) {
  // Never decided: the view and the opener taken for the decision go.
  pending_popups.extract(popup);
}

void HeadlessBackend::simulate_title(WindowId id, std::string title) {
  events()->on_title_changed(id, std::move(title));
}

std::optional<std::pair<bool, std::string>> HeadlessBackend::simulate_bridge(WindowId id,
                                                                             std::string page_url,
                                                                             std::string body) {
  EngineBridgeRequest request;
  // The top page calls: the engine names its origin.
  request.origin = address_origin(page_url).value_or(std::string(kOpaqueOrigin));
  request.view_url = std::move(page_url);
  request.body = std::move(body);
  auto answer = simulate_bridge_request(id, std::move(request));
  if (!answer) return std::nullopt;
  return std::make_pair(answer->ok, std::move(answer->json));
}

std::optional<BridgeAnswer> HeadlessBackend::simulate_bridge_request(WindowId id, EngineBridgeRequest request) {
  std::optional<BridgeAnswer> out;
  // Only an answer given while on_bridge_message runs is returned; otherwise the result is
  // nullopt.
  events()->on_bridge_message(id, std::move(request), [&out](BridgeAnswer answer) { out = std::move(answer); });
  return out;
}

// Goes through close_window, so destroy_later applies to user closes too.
void HeadlessBackend::simulate_user_close(WindowId id) { close_window(id); }

std::optional<WindowId> HeadlessBackend::find(const std::string& label) const {
  // Returns the first window in id order with that label.
  for (const auto& [id, w] : windows)
    if (w.options.label == label) return id;
  return std::nullopt;
}

void HeadlessBackend::drain() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard guard(lock_);
      // The lock is dropped while each task runs, so tasks may post more; those run in the same
      // drain.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

void HeadlessBackend::run(std::function<void()> on_ready) {
  {
    std::lock_guard guard(lock_);
    ui_thread_ = std::this_thread::get_id();
    // Clearing quit_ lets run() start again after an earlier quit().
    quit_ = false;
  }
  // on_ready runs before the loop and without the lock, so it can post or quit.
  on_ready();
  std::unique_lock guard(lock_);
  while (!quit_) {
    wake_.wait(guard, [this] { return quit_ || !queue_.empty(); });
    // quit() stops between tasks; anything still queued stays there for a later run() or drain().
    while (!queue_.empty() && !quit_) {
      auto task = std::move(queue_.front());
      queue_.pop_front();
      guard.unlock();
      task();
      guard.lock();
    }
  }
}

void HeadlessBackend::quit() {
  std::lock_guard guard(lock_);
  quit_ = true;
  wake_.notify_all();
}

void HeadlessBackend::post(std::function<void()> task) {
  std::lock_guard guard(lock_);
  queue_.push_back(std::move(task));
  wake_.notify_all();
}

bool HeadlessBackend::on_ui_thread() const {
  std::lock_guard guard(lock_);
  return std::this_thread::get_id() == ui_thread_;
}

expected<WindowId, Error> HeadlessBackend::create_window(const NativeWindowOptions& options) {
  // The test hook decides failure before any state changes or an id is taken.
  if (fail_create && fail_create(options))
    return unexpected(make_error("WindowCreation", "the window could not be created"));
  Window w;
  w.options = options;
  w.title = options.title;
  w.outer_position = options.placement.position.value_or(default_place);
  // The monitor the window lands on gives its scale factor.
  w.scale_factor = primary < monitor_list.size() ? monitor_list[primary].scale_factor : 1.0;
  for (const auto& m : monitor_list) {
    if (m.contains(w.outer_position.x, w.outer_position.y)) {
      w.scale_factor = m.scale_factor;
      break;
    }
  }
  w.outer_size = {static_cast<std::uint32_t>(std::lround(options.inner_size.width * w.scale_factor)),
                  static_cast<std::uint32_t>(std::lround(options.inner_size.height * w.scale_factor))};
  w.maximized = options.maximized;
  WindowId id = next_id_++;
  windows.emplace(id, std::move(w));
  return id;
}

expected<void, Error> HeadlessBackend::set_title(WindowId id, const std::string& title) {
  auto* w = get(id);
  if (!w) return unexpected(no_window(id));
  w->title = title;
  return {};
}

expected<PhysicalPosition, Error> HeadlessBackend::outer_position(WindowId id) {
  auto* w = get(id);
  if (!w) return unexpected(no_window(id));
  // Lets tests make the position read fail while the window still exists.
  if (w->position_unreadable) return unexpected(make_error("Os", "position not available"));
  return w->outer_position;
}

expected<PhysicalSize, Error> HeadlessBackend::outer_size(WindowId id) {
  auto* w = get(id);
  if (!w) return unexpected(no_window(id));
  return w->outer_size;
}

expected<double, Error> HeadlessBackend::scale_factor(WindowId id) {
  auto* w = get(id);
  if (!w) return unexpected(no_window(id));
  if (w->scale_unreadable) return unexpected(make_error("Os", "scale factor not available"));
  return w->scale_factor;
}

expected<std::uintptr_t, Error> HeadlessBackend::native_handle(WindowId id) {
  if (!get(id)) return unexpected(no_window(id));
  // Derived from the id, so each window gets its own nonzero handle; window 1 gives 0x10001.
  return static_cast<std::uintptr_t>(0x10000 + id);
}

void HeadlessBackend::close_window(WindowId id) {
  auto destroy = [this, id] {
    // An id that is already gone reports nothing, so repeated closes record and announce
    // destruction only once.
    if (windows.erase(id) == 0) return;
    destroyed.push_back(id);
    events()->on_window_destroyed(id);
  };
  // When deferred, the window stays in windows until the queue runs the destroy step.
  if (destroy_later)
    post(std::move(destroy));
  else
    destroy();
}

void HeadlessBackend::hide_window(WindowId id) {
  // These setters ignore unknown ids without error.
  if (auto* w = get(id)) w->hidden = true;
}
void HeadlessBackend::minimize_window(WindowId id) {
  if (auto* w = get(id)) w->minimized = true;
}
void HeadlessBackend::toggle_maximize_window(WindowId id) {
  if (auto* w = get(id)) w->maximized = !w->maximized;
}
void HeadlessBackend::start_dragging_window(WindowId id) {
  if (auto* w = get(id)) ++w->drag_requests;
}
void HeadlessBackend::release_page_resources(WindowId id) {
  if (auto* w = get(id)) w->page_resources_released = true;
}

expected<void, Error> HeadlessBackend::set_window_attribute(std::uintptr_t native,
                                                            std::uint32_t attribute,
                                                            const void* value, std::uint32_t size) {
  std::uint32_t v = 0;
  // The value is recorded only when it is exactly four bytes; otherwise 0 is stored alongside the
  // given size.
  if (value && size == sizeof(v)) std::memcpy(&v, value, sizeof(v));
  attribute_calls.push_back({native, attribute, v, size});
  // Every call is recorded and then reported as unsupported.
  return unexpected(make_error("Unsupported", "the window attribute is not supported"));
}

void HeadlessBackend::show_message_dialog(const MessageDialogRequest& request,
                                          std::function<void(bool)> on_answer) {
  std::lock_guard guard(lock_);
  dialogs_.push_back({request, std::move(on_answer)});
  // Wakes wait_for_dialogs() callers so they can recheck the count.
  dialog_wake_.notify_all();
}

// Returns a HeadlessBackend as the default backend.
std::unique_ptr<Backend> make_default_backend() { return std::make_unique<HeadlessBackend>(); }

}  // namespace kabuk::fw
