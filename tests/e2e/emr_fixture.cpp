// A stand-in EMR for the end-to-end tests: one window with a one-line field and a
// multi-line field. It prints every change of either field as a JSON line and
// takes commands on standard input ("copy TEXT", "clipboard", "targets", "focus N",
// "clear N", "select 2 START END").
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace {

GtkWidget* g_entry = nullptr;
GtkWidget* g_view = nullptr;
GtkWidget* g_window = nullptr;

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void emit(const char* kind, const std::string& key, const std::string& text) {
  std::printf("{\"%s\":%s,\"text\":%s}\n", kind, json_string(key).c_str(), json_string(text).c_str());
  std::fflush(stdout);
}

void entry_changed(GtkEditable* e, gpointer) { emit("field", "first", gtk_entry_get_text(GTK_ENTRY(e))); }

void view_changed(GtkTextBuffer* b, gpointer) {
  GtkTextIter s, e;
  gtk_text_buffer_get_bounds(b, &s, &e);
  gchar* t = gtk_text_buffer_get_text(b, &s, &e, FALSE);
  emit("field", "second", t);
  g_free(t);
}

gboolean on_command(GIOChannel* ch, GIOCondition, gpointer) {
  gchar* line = nullptr;
  gsize len = 0;
  if (g_io_channel_read_line(ch, &line, &len, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return FALSE;
  }
  std::string cmd(line ? line : "");
  g_free(line);
  while (!cmd.empty() && (cmd.back() == '\n' || cmd.back() == '\r')) cmd.pop_back();
  GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (cmd.rfind("copy ", 0) == 0) {
    gtk_clipboard_set_text(cb, cmd.c_str() + 5, -1);
    gtk_clipboard_store(cb);
    emit("done", "copy", "");
  } else if (cmd == "clipboard") {
    gchar* t = gtk_clipboard_wait_for_text(cb);
    emit("clipboard", "text", t ? t : "");
    g_free(t);
  } else if (cmd.rfind("target ", 0) == 0) {
    GtkSelectionData* d = gtk_clipboard_wait_for_contents(cb, gdk_atom_intern(cmd.c_str() + 7, FALSE));
    std::string v;
    if (d && gtk_selection_data_get_length(d) >= 0)
      v.assign(reinterpret_cast<const char*>(gtk_selection_data_get_data(d)), gtk_selection_data_get_length(d));
    if (d) gtk_selection_data_free(d);
    emit("target", cmd.substr(7), v);
  } else if (cmd == "targets") {
    GdkAtom* atoms = nullptr;
    gint n = 0;
    std::string all;
    if (gtk_clipboard_wait_for_targets(cb, &atoms, &n)) {
      for (gint i = 0; i < n; ++i) {
        gchar* name = gdk_atom_name(atoms[i]);
        all += std::string(all.empty() ? "" : " ") + name;
        g_free(name);
      }
      g_free(atoms);
    }
    emit("targets", "list", all);
  } else if (cmd == "clear 1") {
    gtk_entry_set_text(GTK_ENTRY(g_entry), "");
    emit("done", "clear", "1");
  } else if (cmd == "clear 2") {
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(g_view)), "", -1);
    emit("done", "clear", "2");
  } else if (cmd.rfind("select 2 ", 0) == 0) {
    // "select 2 START END": a range of the multi-line field, in characters.
    int start = 0, end = 0;
    if (std::sscanf(cmd.c_str() + 9, "%d %d", &start, &end) == 2) {
      GtkTextBuffer* b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(g_view));
      GtkTextIter s, e;
      gtk_text_buffer_get_iter_at_offset(b, &s, start);
      gtk_text_buffer_get_iter_at_offset(b, &e, end);
      gtk_text_buffer_select_range(b, &s, &e);
    }
    emit("done", "select", "2");
  } else if (cmd == "focus 1") {
    gtk_widget_grab_focus(g_entry);
    emit("done", "focus", "1");
  } else if (cmd == "focus 2") {
    gtk_widget_grab_focus(g_view);
    emit("done", "focus", "2");
  }
  return TRUE;
}

gboolean announce(gpointer) {
  GdkWindow* w = gtk_widget_get_window(g_window);
  std::printf("{\"ready\":%lu}\n", static_cast<unsigned long>(gdk_x11_window_get_xid(w)));
  std::fflush(stdout);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  g_set_prgname("emr-fixture");
  gtk_init(&argc, &argv);
  gdk_set_program_class("EMR Fixture");
  g_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(g_window), "Chart - Test Patient");
  gtk_window_set_default_size(GTK_WINDOW(g_window), 640, 420);
  gtk_window_move(GTK_WINDOW(g_window), 120, 90);
  g_signal_connect(g_window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(box), 16);
  GtkWidget* l1 = gtk_label_new("Chief complaint");
  gtk_widget_set_halign(l1, GTK_ALIGN_START);
  g_entry = gtk_entry_new();
  atk_object_set_name(gtk_widget_get_accessible(g_entry), "Chief complaint");
  GtkWidget* l2 = gtk_label_new("Plan");
  gtk_widget_set_halign(l2, GTK_ALIGN_START);
  g_view = gtk_text_view_new();
  gtk_widget_set_size_request(g_view, -1, 200);
  atk_object_set_name(gtk_widget_get_accessible(g_view), "Plan");
  GtkWidget* frame = gtk_frame_new(nullptr);
  gtk_container_add(GTK_CONTAINER(frame), g_view);
  gtk_box_pack_start(GTK_BOX(box), l1, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), g_entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), l2, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), frame, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(g_window), box);

  g_signal_connect(g_entry, "changed", G_CALLBACK(entry_changed), nullptr);
  g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(g_view)), "changed", G_CALLBACK(view_changed), nullptr);

  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_command, nullptr);

  gtk_widget_show_all(g_window);
  gtk_widget_grab_focus(g_entry);
  g_timeout_add(200, announce, nullptr);
  gtk_main();
  return 0;
}
