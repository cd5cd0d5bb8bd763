/* The floor the start-up benchmark measures the application against: one
 * window, one web view, one page from a custom scheme. It prints "mapped" when
 * the window is mapped and "finished" when the page has loaded. The window has
 * the size of the application's main window, so both hold as many pixels.
 *
 * Two options measure what the floor leaves out:
 *   --second-view      a second, hidden window whose view has a web process of
 *                      its own, loading the same page: the least a second web
 *                      process costs.
 *   --pages DIR PAGE   serves the files of DIR and loads PAGE from it, so the
 *                      application's own page can be timed in the floor. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char page[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>minimal</title></head>"
    "<body><p>A page from a custom scheme.</p></body></html>";

static const char* pages_folder = NULL;

static const char* content_type(const char* path) {
  static const struct { const char* suffix; const char* type; } types[] = {
      {".html", "text/html"}, {".css", "text/css"}, {".js", "text/javascript"},
      {".svg", "image/svg+xml"}, {".png", "image/png"}};
  for (size_t i = 0; i < sizeof types / sizeof types[0]; i++)
    if (g_str_has_suffix(path, types[i].suffix)) return types[i].type;
  return "application/octet-stream";
}

static void on_request(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  if (!pages_folder) {
    GInputStream* stream = g_memory_input_stream_new_from_data(page, (gssize)strlen(page), NULL);
    webkit_uri_scheme_request_finish(request, stream, (gint64)strlen(page), "text/html");
    g_object_unref(stream);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  char* file = g_build_filename(pages_folder, path, NULL);
  gchar* body = NULL;
  gsize length = 0;
  GError* error = NULL;
  if (strstr(path, "..") || !g_file_get_contents(file, &body, &length, &error)) {
    if (!error) error = g_error_new_literal(G_FILE_ERROR, G_FILE_ERROR_ACCES, "outside the folder");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  } else {
    GInputStream* stream = g_memory_input_stream_new_from_data(body, (gssize)length, g_free);
    webkit_uri_scheme_request_finish(request, stream, (gint64)length, content_type(path));
    g_object_unref(stream);
  }
  g_free(file);
}

static gboolean on_map(GtkWidget* w, GdkEvent* e, gpointer data) {
  (void)w, (void)e, (void)data;
  printf("mapped\n");
  fflush(stdout);
  return FALSE;
}

static void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)view, (void)data;
  if (event != WEBKIT_LOAD_FINISHED) return;
  printf("finished\n");
  fflush(stdout);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  gboolean second_view = FALSE;
  char uri[512] = "minimal://localhost/index.html";
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--second-view") == 0) {
      second_view = TRUE;
    } else if (strcmp(argv[i], "--pages") == 0 && i + 2 < argc) {
      pages_folder = argv[i + 1];
      snprintf(uri, sizeof uri, "minimal://localhost/%s", argv[i + 2]);
      i += 2;
    } else {
      fprintf(stderr, "usage: %s [--second-view] [--pages DIR PAGE]\n", argv[0]);
      return 2;
    }
  }
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "minimal", on_request, NULL, NULL);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1240, 860);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "map-event", G_CALLBACK(on_map), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  if (second_view) {
    /* Views of one context that are not related each get a web process. */
    GtkWidget* hidden = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* other = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(hidden), other);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(other), uri);
  }
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
