/* The engine's start-up floor (bare_webkit.c: one undecorated 1280 x 800 window with one web
 * view loading argv[1]) with the start-up marks of startup_marks.h, so that its steps can be
 * set beside the shell's timing build. The steps are the floor's, unchanged. */
#include "startup_marks.h"

int main(int argc, char** argv) {
  kabuk_startup_mark("main");
  gtk_init(&argc, &argv);
  kabuk_startup_mark("backend-ready");
  if (argc < 2) {
    g_printerr("usage: %s URL\n", argv[0]);
    return 2;
  }
  kabuk_startup_watch();

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(win), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(win), 1280, 800);
  gtk_window_move(GTK_WINDOW(win), 0, 0);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  kabuk_startup_mark("window-made");

  GtkWidget* view = webkit_web_view_new();
  kabuk_startup_mark("view-made");
  gtk_container_add(GTK_CONTAINER(win), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  kabuk_startup_mark("load-asked");

  gtk_widget_show_all(win);
  kabuk_startup_mark("window-shown");
  gtk_main();
  return 0;
}
