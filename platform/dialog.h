// dialog.h -- modal dialogs built from templates, run by dialog procedures.
//
// A template is plain data: the dialog's name, title and size and one record
// per control (type, id, text, rectangle, style). run_dialog builds the
// dialog, sends Init to the procedure, runs the dialog's own loop until the
// procedure calls end_dialog, sends Destroy and returns the end code. A
// procedure may run another dialog from inside a command: dialogs nest, the
// inner one owning the screen until it ends.
//
// The procedure sees the controls only through the item calls below; they
// work the same under both backends:
//   Desktop (or no backend started)  the desktop's widgets (FLTK 1.3 here), one
//                                    modal window per dialog.
//   Headless                         no window; the controls are state that tests
//                                    drive (platform/dialog_testing.h).
//
// Commands: every user action on a control (a click, a change of an edit's
// text, a change of the list box's selection) arrives as Command with
// wparam = the control id and lparam = the Notify code. Setting an edit's
// text from the program also notifies, as typing would. Enter presses the
// focused button, or the default button when the focus is on no button (so
// Tab to Cancel and Enter cancels); Escape and the window's close button give
// Command 2 (kCancelId) whether or not the dialog has such a button; Tab
// moves between controls and the arrow keys move (and check) within a radio
// group.
//
// Positions are pixels at the desktop's usual font size (14 px); a control's
// text is drawn inside its own rectangle, so rectangles that do not overlap
// give a layout that does not overlap. Group frames may hold controls.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/palette.h"
#include <vector>

namespace kmx::plat {

struct Dialog;                          // opaque; valid from Init to the end of Destroy

enum class ControlType {
    Button,             // push button; Enter presses the focused one, else the one with kDefault
    Edit,               // one-line text edit
    ListBox,            // rows of text, one selectable, with a vertical scroll bar
    Radio,              // exclusive within its radio_group (automatic)
    CheckBox,           // ticks and unticks itself when clicked
    Label,              // static text, no input
    Frame,              // group frame with its caption on the top edge
    Preview,            // a pane showing the 8-bit frames the program gives it; no input
};

// Style bits of a control.
constexpr unsigned kDisabled = 1u;      // greyed, takes no input
constexpr unsigned kDefault = 2u;       // the default button
constexpr unsigned kAlignRight = 4u;    // label text against its right edge

constexpr int kNoId = -1;               // a control the procedure never names

struct ControlTemplate {
    ControlType type = ControlType::Label;
    int id = kNoId;
    std::string text;
    int x = 0, y = 0, w = 0, h = 0;     // pixels, inside the dialog
    unsigned style = 0;
    int radio_group = 0;                // radios with the same number are exclusive
    size_t max_length = 0;              // edits: most characters accepted; 0 = any
};

struct DialogTemplate {
    std::string name;                   // e.g. "DIALOGPREF"
    std::string title;
    int width = 0, height = 0;          // pixels
    std::vector<ControlTemplate> controls;
};

// One record per control, so that a template reads as the table it is.
ControlTemplate button(int id, const std::string& text, int x, int y, int w, int h, unsigned style = 0);
ControlTemplate edit(int id, int x, int y, int w, int h, unsigned style = 0, size_t max_length = 0);
ControlTemplate label(const std::string& text, int x, int y, int w, int h, unsigned style = 0,
                      int id = kNoId);
ControlTemplate radio(int id, const std::string& text, int radio_group, int x, int y, int w, int h,
                      unsigned style = 0);
ControlTemplate check_box(int id, const std::string& text, int x, int y, int w, int h);
ControlTemplate frame(const std::string& text, int x, int y, int w, int h);
ControlTemplate list_box(int id, int x, int y, int w, int h);
ControlTemplate preview(int id, int x, int y, int w, int h);

enum class DialogMsg { Init, Command, Destroy };

// Notification codes in lparam of Command.
enum class Notify : intptr_t { Clicked = 0, Changed = 1, SelectionChanged = 2, Timer = 3 };

constexpr int kCancelId = 2;            // the id Escape and the close button command

using DialogProcedure = long (*)(Dialog* d, DialogMsg msg, uintptr_t wparam, intptr_t lparam);

// Runs the dialog modally over owner (null: over the desktop). Returns the
// code given to end_dialog, or -1 when the dialog could not be shown (no
// display: a line on stderr; Init and Destroy are then not sent).
int run_dialog(const DialogTemplate& t, DialogProcedure proc, Dialog* owner = nullptr);
// Ends the dialog once the current message has been handled.
void end_dialog(Dialog* d, int code);

const std::string& dialog_name(const Dialog* d);
void set_caption(Dialog* d, const std::string& text);
std::string caption(const Dialog* d);
// Draws the dialog again (after a nested dialog has covered it).
void repaint_dialog(Dialog* d);

// Edits, labels, buttons: the text. item_text returns at most capacity - 1
// characters (capacity counts a terminator, as a buffer's size would;
// kAnyLength: all).
constexpr size_t kAnyLength = size_t(-1);
void set_item_text(Dialog* d, int id, const std::string& text);
std::string item_text(const Dialog* d, int id, size_t capacity = kAnyLength);
// The text as a decimal number: blanks around it allowed, a sign when
// is_signed. Anything else (no digits, other characters, beyond the int
// range) reads 0 with *ok false.
int item_int(const Dialog* d, int id, bool* ok = nullptr, bool is_signed = true);
void set_item_int(Dialog* d, int id, int value);

// Check boxes and radios. check_radio ticks check and unticks every other
// radio whose id lies in first..last.
void check_item(Dialog* d, int id, bool checked);
bool item_checked(const Dialog* d, int id);
void check_radio(Dialog* d, int first, int last, int check);

void enable_item(Dialog* d, int id, bool enabled);
bool item_enabled(const Dialog* d, int id);

// List box rows; row numbers from 0; no selection reads -1. Selecting from
// the program does not notify.
void list_add(Dialog* d, int id, const std::string& row);
void list_delete(Dialog* d, int id, int row);     // a row that does not exist is ignored
void list_reset(Dialog* d, int id);
int list_count(const Dialog* d, int id);
std::string list_row(const Dialog* d, int id, int row);
int list_selection(const Dialog* d, int id);
void list_select(Dialog* d, int id, int row);     // -1 or a row that does not exist: none
// Switches drawing of the control off while many rows change, and on again
// (which draws it once).
void set_redraw(Dialog* d, int id, bool on);

// Preview panes. The pane shows the last frame given to it: width x height
// palette indices, the top row first, each drawn in the colour
// palette[index] (kPaletteSize entries), centred on black; a frame larger
// than the pane is cut (the program fits its frames to the pane). Until the
// first frame the pane is black.
void set_preview_frame(Dialog* d, int id, int width, int height, const uint8_t* pixels,
                       const Colour* palette);

// A timer of the control id: every interval_ms while the dialog runs (also
// while a dialog it opened is over it) the procedure hears Command with
// wparam = id and lparam = Notify::Timer; setting it again restarts it at the
// new interval, 0 stops it. It stops when the dialog ends.
void set_item_timer(Dialog* d, int id, unsigned interval_ms);

// ---- common dialogs ----

// Options of open_file_dialog.
constexpr unsigned kHideReadOnly = 1u;
constexpr unsigned kPathMustExist = 2u;
constexpr unsigned kFileMustExist = 4u;

struct FileFilter {
    std::string description;            // "KMXs"
    std::string pattern;                // "*.kmx"
};

// Makes the desktop's window native_window (a Windows HWND) the owner of the
// dialogs and boxes shown without an owner of their own; 0: none.
void set_dialog_owner(uintptr_t native_window);

// Lets the user choose a file to open. True with *path set when one was
// chosen; false when the user cancelled. With kPathMustExist its directory,
// with kFileMustExist the file itself must exist; a choice that does not is
// refused (the real chooser says so and asks again).
bool open_file_dialog(Dialog* owner, const FileFilter& filter, unsigned options, std::string* path);

// Opens help_file at its index in the desktop's viewer: xdg-open (found on
// PATH) started with an argument vector, never through a shell. False, with
// a line on stderr, when it cannot be started.
bool open_help_index(Dialog* owner, const std::string& help_file);

}  // namespace kmx::plat
