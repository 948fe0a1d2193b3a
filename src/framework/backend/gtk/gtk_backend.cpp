// The GTK 3 + WebKitGTK backend: real windows, real web views, real dialogs.
//
// Every GLib callback carries heap state of its own with a destroy-notify, and no C++
// exception unwinds through GLib: each callback boundary catches and takes the fatal path.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "framework/core/app.h"
#include "framework/core/backend.h"

namespace kabuk::fw {

namespace {

constexpr const char* kOwnScheme = "kabuk";
constexpr const char* kBridgeScheme = "kabuk-ipc";
constexpr const char* kBlankAddress = "about:blank";
constexpr const char* kRuntimeDownloadUrl =
    "https://developer.microsoft.com/en-us/microsoft-edge/webview2/";

template <typename F>
void guarded(F&& f) noexcept {
  try {
    f();
  } catch (const std::exception& e) {
    fatal(std::string("fatal error on the main thread: ") + e.what());
  } catch (...) {
    fatal("fatal error on the main thread");
  }
}

Error gtk_error(const std::string& kind, const std::string& message) {
  return make_error(kind, message);
}

std::string mime_type_for(std::string_view path) {
  auto dot = path.rfind('.');
  std::string ext = dot == std::string_view::npos ? "" : std::string(path.substr(dot + 1));
  if (ext == "html" || ext == "htm") return "text/html";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "json") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "ico") return "image/x-icon";
  if (ext == "wasm") return "application/wasm";
  return "application/octet-stream";
}

class GtkBackend;

struct NativeWindow {
  GtkBackend* backend = nullptr;
  WindowId id = 0;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::vector<std::string> start_scripts;
  bool destroyed = false;
};

// A view made for a page's new-window request, waiting to be placed in a window.
struct PendingPopup {
  WebKitWebView* view = nullptr;  // a strong reference until a window takes it
  ~PendingPopup() {
    if (view) g_object_unref(view);
  }
};

class GtkBackend final : public Backend {
 public:
  expected<void, Error> init() override {
    if (!gtk_init_check(nullptr, nullptr))
      return unexpected(gtk_error("Display", "cannot open the display"));
    ui_thread_ = std::this_thread::get_id();
    context_ = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context_, kOwnScheme, &GtkBackend::on_scheme_request,
                                           this, nullptr);
    auto* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kOwnScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kOwnScheme);
    webkit_web_context_register_uri_scheme(context_, kBridgeScheme, &GtkBackend::on_bridge_request,
                                           this, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(security, kBridgeScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kBridgeScheme);
    return {};
  }

  void run(std::function<void()> on_ready) override {
    auto* ready = new std::function<void()>(std::move(on_ready));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          guarded([&] { (*static_cast<std::function<void()>*>(data))(); });
          return G_SOURCE_REMOVE;
        },
        ready, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    if (!quit_requested_) gtk_main();
  }

  void quit() override {
    if (!on_ui_thread()) {
      post([this] { quit(); });
      return;
    }
    quit_requested_ = true;
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  void post(std::function<void()> task) override {
    auto* heap = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          guarded([&] { (*static_cast<std::function<void()>*>(data))(); });
          return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  bool on_ui_thread() const override { return std::this_thread::get_id() == ui_thread_; }

  std::vector<Monitor> monitors() override {
    std::vector<Monitor> out;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return out;
    int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i) {
      GdkMonitor* m = gdk_display_get_monitor(display, i);
      GdkRectangle g, w;
      gdk_monitor_get_geometry(m, &g);
      gdk_monitor_get_workarea(m, &w);
      int s = gdk_monitor_get_scale_factor(m);
      Monitor mon;
      const char* model = gdk_monitor_get_model(m);
      mon.name = model ? model : ("monitor-" + std::to_string(i));
      // GDK reports application pixels; the framework works in device pixels.
      mon.position = {g.x * s, g.y * s};
      mon.size = {static_cast<std::uint32_t>(g.width * s), static_cast<std::uint32_t>(g.height * s)};
      mon.work_position = {w.x * s, w.y * s};
      mon.work_size = {static_cast<std::uint32_t>(w.width * s), static_cast<std::uint32_t>(w.height * s)};
      mon.scale_factor = s;
      out.push_back(mon);
    }
    return out;
  }

  std::size_t primary_monitor() override {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return 0;
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i)
      if (gdk_display_get_monitor(display, i) == primary) return static_cast<std::size_t>(i);
    return 0;  // no primary named (as under a bare X server): the first one
  }

  bool webview_runtime_available() override { return webkit_get_major_version() > 0; }

  void show_runtime_missing_notice() override {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_OK, nullptr);
    gtk_window_set_title(GTK_WINDOW(dialog), "Error");
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog),
                                 gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG));
    G_GNUC_END_IGNORE_DEPRECATIONS
    std::string markup = std::string("Could not find the WebView2 Runtime.\n\n") +
                         "Make sure it is installed or download it from <a href=\"" +
                         kRuntimeDownloadUrl + "\">" + kRuntimeDownloadUrl + "</a>\n\n" +
                         "You may have it installed on another user account, but it is not "
                         "available for this one.\n";
    gtk_message_dialog_set_markup(GTK_MESSAGE_DIALOG(dialog), markup.c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  }

  expected<WindowId, Error> create_window(const NativeWindowOptions& o) override {
    auto nw = std::make_unique<NativeWindow>();
    nw->backend = this;
    nw->id = next_id_++;
    nw->start_scripts = o.start_scripts;

    WebKitWebView* view = nullptr;
    bool adopted = false;
    if (o.environment) {
      auto* pending = static_cast<PendingPopup*>(o.environment.get());
      if (pending->view) {
        view = pending->view;  // already navigating to the requested address
        pending->view = nullptr;
        adopted = true;
      }
    }
    if (!view) {
      view = make_view(nullptr, o.start_scripts);
      g_object_ref_sink(view);
    }
    nw->view = view;

    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    nw->window = win;
    gtk_window_set_title(GTK_WINDOW(win), o.title.c_str());
    gtk_window_set_decorated(GTK_WINDOW(win), o.decorations);
    gtk_window_set_resizable(GTK_WINDOW(win), o.resizable);
    gtk_window_set_keep_above(GTK_WINDOW(win), o.always_on_top);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(win), o.skip_taskbar);
    gtk_window_set_accept_focus(GTK_WINDOW(win), o.focus);
    gtk_window_set_default_size(GTK_WINDOW(win), static_cast<int>(std::lround(o.inner_size.width)),
                                static_cast<int>(std::lround(o.inner_size.height)));
    if (o.min_size || o.max_size) {
      GdkGeometry hints{};
      int mask = 0;
      if (o.min_size) {
        hints.min_width = static_cast<int>(std::lround(o.min_size->width));
        hints.min_height = static_cast<int>(std::lround(o.min_size->height));
        mask |= GDK_HINT_MIN_SIZE;
      }
      if (o.max_size) {
        hints.max_width = o.max_size->width > 0 ? static_cast<int>(std::lround(o.max_size->width)) : G_MAXINT;
        hints.max_height = o.max_size->height > 0 ? static_cast<int>(std::lround(o.max_size->height)) : G_MAXINT;
        mask |= GDK_HINT_MAX_SIZE;
      }
      gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &hints, static_cast<GdkWindowHints>(mask));
    }
    if (o.placement.position) {
      int scale = gtk_widget_get_scale_factor(win);
      gtk_window_move(GTK_WINDOW(win), o.placement.position->x / scale, o.placement.position->y / scale);
    }
    if (o.icon.rgba && o.icon.width && o.icon.height) {
      GdkPixbuf* pix = gdk_pixbuf_new_from_data(o.icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8,
                                                static_cast<int>(o.icon.width),
                                                static_cast<int>(o.icon.height),
                                                static_cast<int>(o.icon.width * 4), nullptr, nullptr);
      gtk_window_set_icon(GTK_WINDOW(win), pix);
      g_object_unref(pix);
    }
    if (o.user_agent) {
      WebKitSettings* settings = webkit_web_view_get_settings(view);
      webkit_settings_set_user_agent(settings, o.user_agent->c_str());
    }
    if (o.devtools && *o.devtools)
      webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);

    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
    g_object_unref(view);  // the window holds it now

    NativeWindow* raw = nw.get();
    g_signal_connect(win, "destroy", G_CALLBACK(&GtkBackend::on_destroy), raw);
    g_signal_connect(view, "notify::title", G_CALLBACK(&GtkBackend::on_title), raw);
    g_signal_connect(view, "create", G_CALLBACK(&GtkBackend::on_create), raw);
    windows_[raw->id] = std::move(nw);

    if (!adopted) webkit_web_view_load_uri(view, o.url.c_str());
    if (o.maximized) gtk_window_maximize(GTK_WINDOW(win));
    if (o.fullscreen) gtk_window_fullscreen(GTK_WINDOW(win));
    gtk_widget_show_all(win);
    if (!o.visible) gtk_widget_hide(win);
    return raw->id;
  }

  expected<void, Error> set_title(WindowId id, const std::string& title) override {
    auto* w = find(id);
    if (!w) return unexpected(gtk_error("WindowNotFound", "window not found"));
    gtk_window_set_title(GTK_WINDOW(w->window), title.c_str());
    return {};
  }

  expected<PhysicalPosition, Error> outer_position(WindowId id) override {
    auto* w = find(id);
    if (!w) return unexpected(gtk_error("WindowNotFound", "window not found"));
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(w->window), &x, &y);
    int s = gtk_widget_get_scale_factor(w->window);
    return PhysicalPosition{x * s, y * s};
  }

  expected<PhysicalSize, Error> outer_size(WindowId id) override {
    auto* w = find(id);
    if (!w) return unexpected(gtk_error("WindowNotFound", "window not found"));
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(w->window), &width, &height);
    int s = gtk_widget_get_scale_factor(w->window);
    return PhysicalSize{static_cast<std::uint32_t>(width * s), static_cast<std::uint32_t>(height * s)};
  }

  expected<double, Error> scale_factor(WindowId id) override {
    auto* w = find(id);
    if (!w) return unexpected(gtk_error("WindowNotFound", "window not found"));
    return static_cast<double>(gtk_widget_get_scale_factor(w->window));
  }

  expected<std::uintptr_t, Error> native_handle(WindowId id) override {
    auto* w = find(id);
    if (!w) return unexpected(gtk_error("WindowNotFound", "window not found"));
    GdkWindow* gw = gtk_widget_get_window(w->window);
    if (!gw || !GDK_IS_X11_WINDOW(gw))
      return unexpected(gtk_error("Unsupported", "no native window handle on this display"));
    return static_cast<std::uintptr_t>(GDK_WINDOW_XID(gw));
  }

  void close_window(WindowId id) override {
    if (auto* w = find(id)) gtk_widget_destroy(w->window);
  }
  void hide_window(WindowId id) override {
    if (auto* w = find(id)) gtk_widget_hide(w->window);
  }
  void minimize_window(WindowId id) override {
    if (auto* w = find(id)) gtk_window_iconify(GTK_WINDOW(w->window));
  }
  void toggle_maximize_window(WindowId id) override {
    auto* w = find(id);
    if (!w) return;
    if (gtk_window_is_maximized(GTK_WINDOW(w->window)))
      gtk_window_unmaximize(GTK_WINDOW(w->window));
    else
      gtk_window_maximize(GTK_WINDOW(w->window));
  }
  void start_dragging_window(WindowId id) override {
    auto* w = find(id);
    if (!w) return;
    GdkDisplay* display = gtk_widget_get_display(w->window);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    int x = 0, y = 0;
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(w->window), 1, x, y, GDK_CURRENT_TIME);
  }
  void release_page_resources(WindowId id) override {
    if (auto* w = find(id)) webkit_web_view_stop_loading(w->view);
  }

  expected<void, Error> set_window_attribute(std::uintptr_t, std::uint32_t, const void*,
                                             std::uint32_t) override {
    // This system has no window corner preference; the caller ignores the answer.
    return unexpected(gtk_error("Unsupported", "the window attribute is not supported on this system"));
  }

  void show_message_dialog(const MessageDialogRequest& r, std::function<void(bool)> on_answer) override {
    GtkMessageType type = r.kind == MessageDialogRequest::Kind::error     ? GTK_MESSAGE_ERROR
                          : r.kind == MessageDialogRequest::Kind::warning ? GTK_MESSAGE_WARNING
                                                                          : GTK_MESSAGE_INFO;
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), type,
                                               r.buttons.empty() ? GTK_BUTTONS_OK : GTK_BUTTONS_NONE,
                                               "%s", r.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), r.title.c_str());
    // The kind's icon beside the text, as the system's message boxes show it.
    const char* icon = r.kind == MessageDialogRequest::Kind::error     ? "dialog-error"
                       : r.kind == MessageDialogRequest::Kind::warning ? "dialog-warning"
                                                                       : "dialog-information";
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG);
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), image);
    G_GNUC_END_IGNORE_DEPRECATIONS
    constexpr int kAccept = 1;
    for (std::size_t i = 0; i < r.buttons.size(); ++i)
      gtk_dialog_add_button(GTK_DIALOG(dialog), r.buttons[i].c_str(), kAccept + static_cast<int>(i));
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), r.buttons.empty() ? GTK_RESPONSE_OK : kAccept);
    auto* answer = new std::function<void(bool)>(std::move(on_answer));
    bool custom = !r.buttons.empty();
    g_object_set_data(G_OBJECT(dialog), "kabuk-custom", GINT_TO_POINTER(custom ? 1 : 0));
    g_signal_connect_data(
        dialog, "response",
        G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
          guarded([&] {
            auto* fn = static_cast<std::function<void(bool)>*>(data);
            bool custom = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(d), "kabuk-custom")) != 0;
            bool accepted = custom ? response == kAccept : response == GTK_RESPONSE_OK;
            if (*fn) {
              auto call = std::move(*fn);
              *fn = nullptr;
              call(accepted);
            }
            gtk_widget_destroy(GTK_WIDGET(d));
          });
        }),
        answer, [](gpointer data, GClosure*) {
          auto* fn = static_cast<std::function<void(bool)>*>(data);
          // A dialog destroyed without an answer counts as declined.
          if (*fn) (*fn)(false);
          delete fn;
        },
        GConnectFlags(0));
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_widget_show_all(dialog);
  }

 private:
  NativeWindow* find(WindowId id) {
    auto it = windows_.find(id);
    if (it == windows_.end() || it->second->destroyed) return nullptr;
    return it->second.get();
  }

  NativeWindow* find_by_view(WebKitWebView* view) {
    for (auto& [id, w] : windows_)
      if (w->view == view && !w->destroyed) return w.get();
    return nullptr;
  }

  // A web view with its own content manager (so a message tells its sender), the page
  // scripts at document start, and the bridge's message handler.
  WebKitWebView* make_view(WebKitWebView* related, const std::vector<std::string>& scripts) {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    for (const auto& s : scripts) {
      WebKitUserScript* script = webkit_user_script_new(
          s.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
          nullptr, nullptr);
      webkit_user_content_manager_add_script(manager, script);
      webkit_user_script_unref(script);
    }
    WebKitWebView* view;
    if (related) {
      view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                          "user-content-manager", manager, nullptr));
    } else {
      view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                          "user-content-manager", manager, nullptr));
    }
    g_object_unref(manager);
    // Pages may ask for windows from script, not only from a click; the framework decides.
    webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(view), TRUE);
    return view;
  }

  // Bridge calls arrive as POST requests to the bridge scheme. The engine tells which web
  // view a request comes from, which a script message cannot tell for windows that a page
  // opened (they share their opener's content controller), and which frame: the Origin
  // header, which the engine sets and page script cannot. A top page gives its origin, a
  // cross-origin frame its own, a srcdoc frame its parent's, sandboxed and data: frames
  // "null"; the web view's address is only ever the top page's.
  static void on_bridge_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    guarded([&] {
      WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
      NativeWindow* w = view ? self->find_by_view(view) : nullptr;
      const char* method = webkit_uri_scheme_request_get_http_method(request);
      if (!w || !method || std::strcmp(method, "POST") != 0) {
        finish_bridge(request, 403, "", "");
        return;
      }
      EngineBridgeRequest call;
      if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        if (const char* origin = soup_message_headers_get_one(headers, "Origin")) call.origin = origin;
      }
      if (GInputStream* in = webkit_uri_scheme_request_get_http_body(request)) {
        read_bridge_body(in, call);
        g_object_unref(in);
      }
      const char* uri = webkit_web_view_get_uri(w->view);
      if (uri) call.view_url = uri;
      g_object_ref(request);
      auto answered = std::make_shared<bool>(false);
      self->events()->on_bridge_message(w->id, std::move(call), [request, answered](BridgeAnswer answer) {
        if (*answered) return;
        *answered = true;
        std::string reply;
        reply.reserve(answer.json.size() + 24);
        reply.append(answer.ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"value\":");
        reply.append(answer.json).append("}");
        finish_bridge(request, 200, std::move(reply), answer.reader_origin);
      });
      // Dropped unanswered: nothing for any page to read.
      if (!*answered) {
        *answered = true;
        finish_bridge(request, 204, "", "");
      }
      g_object_unref(request);
    });
  }

  // Reads the body straight into one buffer that grows by doubling, and stops one byte
  // past the limit: memory stays bounded whatever a page sends. The engine gives no length
  // ahead of the body.
  static void read_bridge_body(GInputStream* in, EngineBridgeRequest& call) {
    constexpr std::size_t kFirstRead = 64 * 1024;
    constexpr std::size_t kMost = kMaxBridgeBodyBytes + 1;
    std::string& body = call.body;
    body.resize(kFirstRead);
    std::size_t used = 0;
    for (;;) {
      if (used == body.size()) {
        if (body.size() == kMost) break;
        body.resize(std::min(body.size() * 2, kMost));
      }
      gssize n = g_input_stream_read(in, body.data() + used, body.size() - used, nullptr, nullptr);
      if (n <= 0) break;
      used += static_cast<std::size_t>(n);
    }
    call.over_limit = used > kMaxBridgeBodyBytes;
    body.resize(std::min(used, kMaxBridgeBodyBytes));
  }

  // The answer, readable by `reader_origin` alone (none when empty).
  static void finish_bridge(WebKitURISchemeRequest* request, unsigned status, std::string body,
                            const std::string& reader_origin) {
    auto* heap = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(heap->data(), heap->size(),
                                               [](gpointer d) { delete static_cast<std::string*>(d); }, heap);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, "application/json");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (!reader_origin.empty())
      soup_message_headers_append(headers, "Access-Control-Allow-Origin", reader_origin.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<NativeWindow*>(data);
    guarded([&] {
      if (w->destroyed) return;
      w->destroyed = true;
      GtkBackend* self = w->backend;
      WindowId id = w->id;
      self->events()->on_window_destroyed(id);
      // Freed on the next turn of the loop: GTK may still hold the callback's data.
      self->post([self, id] { self->windows_.erase(id); });
    });
  }

  static void on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* w = static_cast<NativeWindow*>(data);
    guarded([&] {
      if (w->destroyed) return;
      const char* title = webkit_web_view_get_title(view);
      if (!title) return;  // unreadable: the handler is not called
      w->backend->events()->on_title_changed(w->id, title);
    });
  }

  // A page asks for a new window: make a related view now (the engine needs it at once),
  // and decide when the engine has filled in the requested geometry. The request waits in
  // pending_popups_, not on the view's signals: it holds the view, which would then hold it.
  static GtkWidget* on_create(WebKitWebView* opener, WebKitNavigationAction* action, gpointer data) {
    auto* w = static_cast<NativeWindow*>(data);
    GtkWidget* result = nullptr;
    guarded([&] {
      if (w->destroyed) return;
      GtkBackend* self = w->backend;
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
      auto pending = std::make_shared<PendingPopup>();
      WebKitWebView* view = self->make_view(opener, w->start_scripts);
      pending->view = WEBKIT_WEB_VIEW(g_object_ref_sink(view));
      EnginePopupRequest r;
      r.opener = w->id;
      // window.open() and window.open('') come with an empty address, which for a new
      // window means about:blank; only an address that does not parse is refused.
      r.url = uri && *uri ? uri : kBlankAddress;
      // The pending view travels to the framework as the requesting view's environment;
      // a window built with it takes the view over.
      r.environment = std::shared_ptr<void>(pending, pending.get());
      // What the decision needs from the opener is taken now: the opener's window may
      // close before the engine is ready to show the new view.
      r.taken = self->events()->on_popup_arrived(w->id);
      self->pending_popups_[view] = std::move(r);
      g_signal_connect(view, "ready-to-show", G_CALLBACK(&GtkBackend::on_ready_to_show), self);
      g_signal_connect(view, "close", G_CALLBACK(&GtkBackend::on_pending_closed), self);
      g_signal_connect(view, "web-process-terminated", G_CALLBACK(&GtkBackend::on_pending_process_gone), self);
      result = GTK_WIDGET(view);
    });
    return result;
  }

  static void on_ready_to_show(WebKitWebView* view, gpointer data) {
    guarded([&] { static_cast<GtkBackend*>(data)->decide_popup(view); });
  }

  // The page closed the view (or the engine did), or its page's process ended: if it was
  // never shown, its request will not be decided. Once shown, the view is its window's.
  static void on_pending_closed(WebKitWebView* view, gpointer data) {
    guarded([&] { static_cast<GtkBackend*>(data)->drop_popup(view); });
  }
  static void on_pending_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
    guarded([&] { static_cast<GtkBackend*>(data)->drop_popup(view); });
  }

  // The request waiting for `view`, once: nothing when it was decided or dropped.
  std::optional<EnginePopupRequest> take_popup(WebKitWebView* view) {
    auto pending = pending_popups_.extract(view);
    if (pending.empty()) return std::nullopt;
    return std::move(pending.mapped());
  }

  void decide_popup(WebKitWebView* view) {
    auto r = take_popup(view);
    if (!r) return;  // decided or dropped already
    WebKitWindowProperties* props = webkit_web_view_get_window_properties(view);
    GdkRectangle g{};
    webkit_window_properties_get_geometry(props, &g);
    // The engine leaves unset features at zero.
    if (g.width > 0 && g.height > 0) r->size = LogicalSize{double(g.width), double(g.height)};
    if (g.x != 0 || g.y != 0) r->position = LogicalPosition{double(g.x), double(g.y)};
    // The request's environment holds the view; a refused request lets go of it in the
    // decision, and the engine is still inside the view's signal.
    g_object_ref(view);
    auto [answer, id] = events()->on_popup_request(std::move(*r));
    (void)id;
    if (answer != EnginePopupAnswer::use_window) {
      // Not taken: the view is dropped, so no window opens for the request.
      webkit_web_view_try_close(view);
    }
    post([view] { g_object_unref(view); });
  }

  void drop_popup(WebKitWebView* view) {
    auto r = take_popup(view);
    if (!r) return;
    // The view and the opener taken for it go on the next turn of the loop: the engine is
    // still inside the view's signal.
    auto held = std::make_shared<EnginePopupRequest>(std::move(*r));
    post([held = std::move(held)]() mutable { held.reset(); });
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    guarded([&] {
      const char* path = webkit_uri_scheme_request_get_path(request);
      std::string p = path && *path ? path : "/";
      auto bytes = self->events()->on_asset_request(p);
      if (!bytes) {
        static const char kNotFound[] = "Not Found";
        GInputStream* stream = g_memory_input_stream_new_from_data(kNotFound, sizeof kNotFound - 1, nullptr);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, sizeof kNotFound - 1);
        webkit_uri_scheme_response_set_status(response, 404, "Not Found");
        webkit_uri_scheme_response_set_content_type(response, "text/plain");
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
        return;
      }
      auto* heap = new std::vector<std::uint8_t>(std::move(*bytes));
      GBytes* gb = g_bytes_new_with_free_func(heap->data(), heap->size(),
                                              [](gpointer d) { delete static_cast<std::vector<std::uint8_t>*>(d); },
                                              heap);
      GInputStream* stream = g_memory_input_stream_new_from_bytes(gb);
      WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(gb));
      webkit_uri_scheme_response_set_status(response, 200, "OK");
      webkit_uri_scheme_response_set_content_type(response, mime_type_for(p).c_str());
      webkit_uri_scheme_request_finish_with_response(request, response);
      g_object_unref(response);
      g_object_unref(stream);
      g_bytes_unref(gb);
    });
  }

  std::thread::id ui_thread_ = std::this_thread::get_id();
  WebKitWebContext* context_ = nullptr;
  std::map<WindowId, std::unique_ptr<NativeWindow>> windows_;
  // New-window requests whose view the engine has not yet been ready to show.
  std::map<WebKitWebView*, EnginePopupRequest> pending_popups_;
  WindowId next_id_ = 1;
  bool quit_requested_ = false;
};

}  // namespace

std::unique_ptr<Backend> make_default_backend() { return std::make_unique<GtkBackend>(); }

}  // namespace kabuk::fw
