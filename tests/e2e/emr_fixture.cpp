// A stand-in EMR for the end-to-end tests: one window with a one-line field and a
// multi-line field. It prints every change of either field as a JSON line and
// takes commands on standard input ("copy TEXT", "clipboard", "targets", "focus N",
// "clear N", "select 2 START END"). With --chart it shows a patient chart instead:
// a patient header and labelled fields (one line and several lines), reports
// their place and contents ("chart") and can switch to another patient
// ("patient NAME|BIRTH"). The chart is a document to accessibility, named by an
// address ("document ADDRESS" changes only the address, as a chart opened in the
// same window with the same title would).
#include <gdk/gdkx.h>
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Both modes fill these pointers before any command is read, so on_command works the same on
// either window. They are borrowed: the widgets belong to their containers. g_header stays null in
// the plain window, and on_command uses that as the sign that there is no chart.
GtkWidget* g_entry = nullptr;
GtkWidget* g_view = nullptr;
GtkWidget* g_window = nullptr;
GtkWidget* g_header = nullptr;

// The strings are literals, so key can be handed to signal handlers as a bare pointer. multi
// decides how widget is cast: a text view when true, an entry when false.
struct ChartField {
  const char* key;
  const char* label;
  bool multi;
  GtkWidget* widget;
};
// Empty in the plain window, where "chart" therefore reports an empty list along with the window's
// size and title.
std::vector<ChartField> g_chart;
std::string g_document;

// The chart's box, whose accessible is a document frame answering "URI".
struct ChartDocAccessible {
  // GObject casts an instance to its base through the same address, so the parent must be the
  // first member, here and in the class struct.
  GtkContainerAccessible parent;
};
struct ChartDocAccessibleClass {
  GtkContainerAccessibleClass parent_class;
};
// Reads g_document at each query, so a changed address shows at the next one. The pointer belongs
// to g_document and holds only until that string is next assigned. Names other than "URI" get
// null.
const gchar* chart_doc_attribute(AtkDocument*, const gchar* name) {
  return g_strcmp0(name, "URI") == 0 ? g_document.c_str() : nullptr;
}
void chart_doc_document_init(AtkDocumentIface* iface) { iface->get_document_attribute_value = chart_doc_attribute; }
// The macro builds chart_doc_accessible_get_type() and calls the class and instance init functions
// by the same prefix, so both must exist under these names even with empty bodies.
G_DEFINE_TYPE_WITH_CODE(ChartDocAccessible, chart_doc_accessible, GTK_TYPE_CONTAINER_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_DOCUMENT, chart_doc_document_init))
void chart_doc_accessible_class_init(ChartDocAccessibleClass*) {}
void chart_doc_accessible_init(ChartDocAccessible*) {}

// A plain GtkBox in layout; only its class init differs, by swapping the accessible.
struct ChartBox {
  GtkBox parent;
};
struct ChartBoxClass {
  GtkBoxClass parent_class;
};
G_DEFINE_TYPE(ChartBox, chart_box, GTK_TYPE_BOX)
void chart_box_class_init(ChartBoxClass* c) {
  // GTK requires this type to derive from the accessible type of the parent widget class, which is
  // why ChartDocAccessible extends the container accessible. It is set on the class, so it holds
  // before any box is created.
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(c), chart_doc_accessible_get_type());
  gtk_widget_class_set_accessible_role(GTK_WIDGET_CLASS(c), ATK_ROLE_DOCUMENT_FRAME);
}
void chart_box_init(ChartBox*) {}

// Returns the text with its surrounding quotes. Bytes from 0x20 up pass unchanged apart from the
// quote and the backslash, so UTF-8 survives as it is.
std::string json_string(const std::string& s) {
  std::string out = "\"";
  // The byte must be unsigned: where char is signed, UTF-8 bytes of 0x80 and up would be negative
  // and fall into the control character branch.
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

// kind goes into the line unescaped, so it must be a plain word; key and text may hold anything.
void emit(const char* kind, const std::string& key, const std::string& text) {
  std::printf("{\"%s\":%s,\"text\":%s}\n", kind, json_string(key).c_str(), json_string(text).c_str());
  // Output to a pipe is block buffered, so without the flush the reader would wait for a message
  // already printed.
  std::fflush(stdout);
}

void entry_changed(GtkEditable* e, gpointer) { emit("field", "first", gtk_entry_get_text(GTK_ENTRY(e))); }

void view_changed(GtkTextBuffer* b, gpointer) {
  GtkTextIter s, e;
  gtk_text_buffer_get_bounds(b, &s, &e);
  // The text is a new string that the caller frees; FALSE leaves out invisible text.
  gchar* t = gtk_text_buffer_get_text(b, &s, &e, FALSE);
  emit("field", "second", t);
  g_free(t);
}

std::string field_text(const ChartField& f) {
  // The entry keeps ownership of its text, so it is copied into the result and not freed, unlike
  // the buffer's text below.
  if (!f.multi) return gtk_entry_get_text(GTK_ENTRY(f.widget));
  GtkTextBuffer* b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(f.widget));
  GtkTextIter s, e;
  gtk_text_buffer_get_bounds(b, &s, &e);
  gchar* t = gtk_text_buffer_get_text(b, &s, &e, FALSE);
  std::string out(t);
  g_free(t);
  return out;
}

// Each field's rectangle in the window's own pixels, its kind and its text.
void report_chart() {
  std::string out = "{\"chart\":[";
  for (size_t i = 0; i < g_chart.size(); ++i) {
    const ChartField& f = g_chart[i];
    int x = 0, y = 0;
    // Maps the widget's own top left corner. For a text view that is the view inside its frame, so
    // neither the frame's border nor the label above counts.
    gtk_widget_translate_coordinates(f.widget, g_window, 0, 0, &x, &y);
    char buf[160];
    std::snprintf(buf, sizeof buf, "{\"x\":%d,\"y\":%d,\"width\":%d,\"height\":%d,", x, y,
                  gtk_widget_get_allocated_width(f.widget), gtk_widget_get_allocated_height(f.widget));
    // buf opens the object and ends in a comma; this line adds the remaining keys and closes it.
    // The separator goes before each entry but the first.
    out += std::string(i ? "," : "") + buf + "\"key\":" + json_string(f.key) + ",\"label\":" + json_string(f.label) +
           ",\"multi\":" + (f.multi ? "true" : "false") + ",\"text\":" + json_string(field_text(f)) + "}";
  }
  out += "],\"width\":" + std::to_string(gtk_widget_get_allocated_width(g_window)) +
         ",\"height\":" + std::to_string(gtk_widget_get_allocated_height(g_window)) + ",\"title\":" +
         json_string(gtk_window_get_title(GTK_WINDOW(g_window))) + "}";
  std::printf("%s\n", out.c_str());
  std::fflush(stdout);
}

// Header, title and address change together. g_header and g_window must exist by now, so
// build_chart calls this only after making the label.
void set_patient(const std::string& name, const std::string& birth) {
  std::string header = "Patient: " + name + "    Born: " + birth;
  gtk_label_set_text(GTK_LABEL(g_header), header.c_str());
  gtk_window_set_title(GTK_WINDOW(g_window), ("Chart - " + name).c_str());
  std::string slug;
  // Spaces become hyphens and ASCII letters turn lower case, so "A B" gives "a-b". Other bytes
  // stay. The birth date has no part in the address: two patients of one name share it.
  for (char c : name) slug += c == ' ' ? '-' : static_cast<char>(g_ascii_tolower(c));
  g_document = "file:///charts/" + slug;
}

void chart_view_changed(GtkTextBuffer* b, gpointer key) {
  GtkTextIter s, e;
  gtk_text_buffer_get_bounds(b, &s, &e);
  gchar* t = gtk_text_buffer_get_text(b, &s, &e, FALSE);
  emit("field", static_cast<const char*>(key), t);
  g_free(t);
}

void chart_entry_changed(GtkEditable* e, gpointer key) {
  emit("field", static_cast<const char*>(key), gtk_entry_get_text(GTK_ENTRY(e)));
}

// Expects g_window to exist, since set_patient sets its title.
void build_chart(GtkWidget* box) {
  g_header = gtk_label_new("");
  gtk_widget_set_halign(g_header, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(box), g_header, FALSE, FALSE, 4);
  // The order matters: the end of this function takes element 0 as the entry and element 2 as the
  // text view, and the commands cast them to those types.
  g_chart = {{"subjective", "Subjective", false, nullptr},
             {"objective", "Objective", true, nullptr},
             {"plan", "Plan", true, nullptr}};
  for (auto& f : g_chart) {
    GtkWidget* l = gtk_label_new(f.label);
    gtk_widget_set_halign(l, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(box), l, FALSE, FALSE, 0);
    if (f.multi) {
      f.widget = gtk_text_view_new();
      gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(f.widget), GTK_WRAP_WORD_CHAR);
      gtk_widget_set_size_request(f.widget, -1, 110);
      GtkWidget* frame = gtk_frame_new(nullptr);
      gtk_container_add(GTK_CONTAINER(frame), f.widget);
      gtk_box_pack_start(GTK_BOX(box), frame, FALSE, FALSE, 0);
      // The signal comes from the buffer, as the view itself does not report text changes. The key
      // literal travels as user data, and the cast only drops const for gpointer.
      g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(f.widget)), "changed", G_CALLBACK(chart_view_changed),
                       const_cast<char*>(f.key));
    } else {
      f.widget = gtk_entry_new();
      gtk_box_pack_start(GTK_BOX(box), f.widget, FALSE, FALSE, 0);
      g_signal_connect(f.widget, "changed", G_CALLBACK(chart_entry_changed), const_cast<char*>(f.key));
    }
    // The visible label is a separate widget with no link to the field, so the field gets its
    // accessible name here.
    atk_object_set_name(gtk_widget_get_accessible(f.widget), f.label);
  }
  set_patient("Ada Moss", "1980-03-12");
  g_entry = g_chart[0].widget;  // "focus 1" and "clear 1" reach the first field
  // "Plan" answers to "focus 2", "clear 2" and "select 2"; "Objective" is reached by none of them,
  // only reported.
  g_view = g_chart[2].widget;
}

// Handles one line per call and returns TRUE to keep the watch. A command that matches no branch
// prints nothing and the loop goes on.
gboolean on_command(GIOChannel* ch, GIOCondition, gpointer) {
  gchar* line = nullptr;
  gsize len = 0;
  // End of input or a read error ends the program, so the window does not outlive the test that
  // holds the pipe.
  if (g_io_channel_read_line(ch, &line, &len, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return FALSE;
  }
  std::string cmd(line ? line : "");
  g_free(line);
  while (!cmd.empty() && (cmd.back() == '\n' || cmd.back() == '\r')) cmd.pop_back();
  GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // rfind with position 0 tests only the start of the string, so this is a prefix check. The
  // offsets used below are the prefix lengths: "copy " is 5 characters.
  if (cmd.rfind("copy ", 0) == 0) {
    gtk_clipboard_set_text(cb, cmd.c_str() + 5, -1);
    // Asks a clipboard manager, if one runs, to keep the text after this program ends.
    gtk_clipboard_store(cb);
    emit("done", "copy", "");
  } else if (cmd == "clipboard") {
    // Runs the main loop while it waits for the owner, so other handlers may run meanwhile. Null
    // means no text and is printed as an empty string.
    gchar* t = gtk_clipboard_wait_for_text(cb);
    emit("clipboard", "text", t ? t : "");
    g_free(t);
  } else if (cmd.rfind("target ", 0) == 0) {
    // The space in the prefix keeps "targets" out of this branch. The result may be null, or carry
    // a negative length when the conversion failed; both leave v empty.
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
  } else if (cmd == "chart") {
    report_chart();
  } else if (cmd.rfind("patient ", 0) == 0 && g_header) {
    std::string rest = cmd.substr(8);
    // For "patient A B|C" rest is "A B|C" and bar is 3, giving name "A B" and birth "C". Without a
    // bar the whole rest is the name and the birth is empty.
    size_t bar = rest.find('|');
    set_patient(rest.substr(0, bar), bar == std::string::npos ? "" : rest.substr(bar + 1));
    emit("done", "patient", rest);
  } else if (cmd.rfind("document ", 0) == 0 && g_header) {
    // Header and title stay as they are; a later "patient" command overwrites this address.
    g_document = cmd.substr(9);
    emit("done", "document", g_document);
  } else if (cmd == "hide") {
    gtk_widget_hide(g_window);
    emit("done", "hide", "");
  } else if (cmd.rfind("move ", 0) == 0) {
    int x = 0, y = 0;
    if (std::sscanf(cmd.c_str() + 5, "%d %d", &x, &y) == 2) gtk_window_move(GTK_WINDOW(g_window), x, y);
    emit("done", "move", cmd.substr(5));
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
      // "select 2 3 8" selects the five characters from offset 3 up to 8 and leaves the cursor at
      // 3. An offset past the end means the end of the text.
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

// Runs once, as FALSE removes the timer. It needs a realized window, hence the start after
// gtk_widget_show_all, and the X11 backend for the window id.
gboolean announce(gpointer) {
  GdkWindow* w = gtk_widget_get_window(g_window);
  std::printf("{\"ready\":%lu}\n", static_cast<unsigned long>(gdk_x11_window_get_xid(w)));
  std::fflush(stdout);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  // Read before gtk_init, which takes the options it knows out of argv. Only the first argument is
  // looked at.
  const bool chart = argc > 1 && std::string(argv[1]) == "--chart";
  g_set_prgname("emr-fixture");
  gtk_init(&argc, &argv);
  // The X window's class hint is made from the program name and this class, so both are set before
  // the window exists.
  gdk_set_program_class("EMR Fixture");
  g_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(g_window), "Chart - Test Patient");
  gtk_window_set_default_size(GTK_WINDOW(g_window), 640, 420);
  gtk_window_move(GTK_WINDOW(g_window), 120, 90);
  g_signal_connect(g_window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  // Only chart mode uses the box with the document accessible; the plain window offers no
  // document.
  GtkWidget* box = chart ? GTK_WIDGET(g_object_new(chart_box_get_type(), "orientation", GTK_ORIENTATION_VERTICAL,
                                                  "spacing", 8, nullptr))
                         : gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(box), 16);
  if (chart) {
    build_chart(box);
    gtk_container_add(GTK_CONTAINER(g_window), box);
    GIOChannel* in = g_io_channel_unix_new(0);
    // G_IO_HUP wakes the handler when the other end closes the pipe, so it can quit.
    g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_command, nullptr);
    gtk_widget_show_all(g_window);
    gtk_widget_grab_focus(g_chart[0].widget);
    g_timeout_add(200, announce, nullptr);
    gtk_main();
    return 0;
  }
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
  // The frame takes all spare height here, while the chart's fields keep their requested size.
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
