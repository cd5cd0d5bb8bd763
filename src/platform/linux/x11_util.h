#pragma once
// Small X11 helpers shared by the desktop, clipboard and hotkey code: connections
// of our own (threads initialised first, errors of our connections kept away from
// the toolkit's handler), atoms, window properties, the point scale and process
// names from /proc.
#include <X11/Xlib.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace mivo::platform::linux_backend::x11 {

// Opens a connection of our own to $DISPLAY (XInitThreads has run before).
std::expected<Display*, std::string> open_display();
void close_display(Display* d);

Atom atom(Display* d, const char* name);
std::string atom_name(Display* d, Atom a);

std::optional<std::vector<unsigned long>> get_cardinals(Display* d, Window w, Atom prop, Atom type);
std::optional<unsigned long> get_cardinal(Display* d, Window w, const char* prop);
std::optional<Window> get_window_prop(Display* d, Window w, const char* prop);
std::vector<Window> get_windows_prop(Display* d, Window w, const char* prop);
std::vector<Atom> get_atoms_prop(Display* d, Window w, const char* prop);
std::optional<std::string> get_utf8_prop(Display* d, Window w, const char* prop);
// WM_CLASS as (instance, class).
std::optional<std::pair<std::string, std::string>> get_wm_class(Display* d, Window w);
std::optional<std::string> window_title(Display* d, Window w);

// Device pixels per point: GDK_SCALE when set to a whole number of 1 or more, else 1.
double point_scale();

// /proc: the executable's file name and the short command name.
std::optional<std::string> exe_name(int pid);
std::optional<std::string> comm_name(int pid);
bool process_exists(int pid);

}  // namespace mivo::platform::linux_backend::x11
