/* scheme_fetch_floor: the cost of the bridge's transport alone, for bench/bridge.sh.
 *
 * The shell's bridge carries each call as a fetch POST to a custom scheme, because that is
 * the way on which the engine names the calling frame (the Origin header). This program has
 * that transport and nothing else: one undecorated 1280x800 window, one web view loading
 * argv[1], a document-start script giving the page `__KABUK_INTERNALS__.invoke`, which posts
 * the call to kabuk-ipc://localhost/invoke, and a scheme handler that reads the body and
 * answers every call at once with the shell's answer for "0.4.0", readable by the caller's
 * origin. Measured beside the shell and the engine's floor (bare_bridge.c), it shows what of
 * the shell's round trip is the transport's own.
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char kScript[] =
    "window.__KABUK_INTERNALS__ = Object.freeze({ invoke: async function (cmd, payload) {"
    "  const body = '{\"invokeKey\":\"k\",\"cmd\":' + JSON.stringify(cmd) + ',\"payload\":' + JSON.stringify(payload) + '}';"
    "  const response = await fetch('kabuk-ipc://localhost/invoke', { method: 'POST', body: body, cache: 'no-store' });"
    "  const answer = JSON.parse(await response.text());"
    "  if (answer.ok) return answer.value;"
    "  throw answer.value;"
    "} });";

static const char kAnswer[] = "{\"ok\":true,\"value\":\"0.4.0\"}";

static void on_call(WebKitURISchemeRequest *request, gpointer data)
{
    (void)data;
    GInputStream *in = webkit_uri_scheme_request_get_http_body(request);
    if (in) {
        char chunk[64 * 1024];
        while (g_input_stream_read(in, chunk, sizeof chunk, NULL, NULL) > 0) {
        }
        g_object_unref(in);
    }
    SoupMessageHeaders *asked = webkit_uri_scheme_request_get_http_headers(request);
    const char *origin = asked ? soup_message_headers_get_one(asked, "Origin") : NULL;

    GInputStream *body = g_memory_input_stream_new_from_data(kAnswer, sizeof kAnswer - 1, NULL);
    WebKitURISchemeResponse *response = webkit_uri_scheme_response_new(body, sizeof kAnswer - 1);
    webkit_uri_scheme_response_set_status(response, 200, NULL);
    webkit_uri_scheme_response_set_content_type(response, "application/json");
    SoupMessageHeaders *headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (origin)
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(body);
}

int main(int argc, char **argv)
{
    gtk_init(&argc, &argv);
    if (argc < 2) {
        g_printerr("usage: %s URL\n", argv[0]);
        return 2;
    }
    WebKitWebContext *context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "kabuk-ipc", on_call, NULL, NULL);
    WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "kabuk-ipc");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "kabuk-ipc");

    GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(win), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(win), 1280, 800);
    g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    WebKitUserContentManager *manager = webkit_user_content_manager_new();
    WebKitUserScript *script = webkit_user_script_new(kScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    GtkWidget *view = webkit_web_view_new_with_user_content_manager(manager);
    gtk_container_add(GTK_CONTAINER(win), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);

    gtk_widget_show_all(win);
    gtk_main();
    return 0;
}
