// window.h -- windows, the message queue, window procedures and timers.
//
// One thread does everything: the program's loop takes one message at a time
// (next_message) and hands it to the window's procedure (dispatch). Input and
// window events from the backend, posted messages and timer ticks all arrive
// through this one queue. A procedure gives a message it does not handle to
// default_procedure, which does what the desktop would do (a close request
// destroys the window, and so on).
//
// Timer ticks are coalesced: a timer has at most one tick waiting in the
// queue, so a slow frame delays the next tick instead of piling ticks up.
// Ticks come after every other queued message. Between messages the Desktop
// backend sleeps in the event wait; it never spins.
#pragma once
#include <cstdint>
#include <string>

namespace kmx::plat {

struct Window;                          // opaque; valid from create_window to its Destroy

enum class Msg : uint32_t {
    None = 0,
    Create,             // sent by create_window before it returns
    Destroy,            // sent by destroy_window; the window dies after the procedure returns
    Size,               // w: 0; l: width | height << 16 (client size); sent once at creation, posted by the program later
    Move,
    Activate,           // w: 0 deactivated, 1 activated
    ActivateApp,        // w: 0 the program lost the focus, 1 it got it
    EraseBackground,
    Paint,
    Close,              // default handling destroys the window
    Quit,               // never dispatched: next_message returns false on it; w: exit code
    KeyDown,            // w: the desktop's key code (SDL keycode here); l: 0
    SysKeyDown,         // a key pressed with Alt held (or F10); w: key code
    Char,
    MouseMove,          // l: x | y << 16 (client coordinates)
    LeftButtonDown,     // l: x | y << 16
    RightButtonDown,
    MiddleButtonDown,
    SysCommand,         // w: command word (kSysCommandScreenSave asks to start a screen saver)
    Timer,              // w: timer id
    QueryNewPalette,
    PaletteChanged,     // w: as_param(the window that changed the system palette)
    User = 0x400,       // first number free for the program's own messages
};

// The command word of SysCommand with which the desktop asks to start a screen saver.
constexpr uintptr_t kSysCommandScreenSave = 0xF140;

using WindowProcedure = long (*)(Window* w, Msg msg, uintptr_t wparam, intptr_t lparam);

struct Message {
    Window* window = nullptr;
    Msg msg = Msg::None;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;
};

// A window handle carried in a message parameter (PaletteChanged), and back.
inline uintptr_t as_param(Window* w) { return reinterpret_cast<uintptr_t>(w); }
inline Window* window_of(uintptr_t p) { return reinterpret_cast<Window*>(p); }

// Packs two 16-bit values into an l parameter (x | y << 16), and unpacks.
inline intptr_t pack_xy(int x, int y) {
    return intptr_t((uint32_t(x) & 0xFFFFu) | ((uint32_t(y) & 0xFFFFu) << 16));
}
inline int low_word(intptr_t l) { return int(uint32_t(l) & 0xFFFFu); }
inline int high_word(intptr_t l) { return int((uint32_t(l) >> 16) & 0xFFFFu); }

// A window class: the procedure shared by the windows created with its name.
struct WindowClass {
    std::string name;
    WindowProcedure procedure = nullptr;
    std::string icon;                   // resource name of the icon; may name nothing
};

// False when the name is empty, already registered, or the procedure is null.
bool register_class(const WindowClass& cls);
void unregister_class(const std::string& name);
bool class_registered(const std::string& name);

// Creates a window of a registered class at (x, y) with size w x h. Sends
// Create, then Size, to the procedure before returning. A full-screen window
// is the usual call: (0, 0) and screen_size(). On the desktop the window is
// borderless; when a host window is given (set_host_window, else
// XSCREENSAVER_WINDOW), the first window created draws into that one instead
// (its size is the screen size then).
// Null when the class is unknown, the size is not positive or the backend
// cannot make the window. The window stays hidden until show_window.
Window* create_window(const std::string& class_name, const std::string& title,
                      int x, int y, int w, int h);

// Sends Destroy to the procedure, then releases the window and its timers.
// Harmless on a window already destroyed (null is ignored).
void destroy_window(Window* w);
bool is_window(Window* w);
// True when w is drawn into a window of another program (the screen-saver
// daemon's, a preview pane): no box of ours can reach the user there, and
// the host owns the window's input and cursor: w gets no input or
// activation messages, and the cursor is never hidden or shown on it.
bool window_embedded(Window* w);
void show_window(Window* w);            // on the desktop also raises and focuses it
void client_size(Window* w, int* width, int* height);

// Posts a message to the end of the queue. False for a dead window.
bool post_message(Window* w, Msg msg, uintptr_t wparam = 0, intptr_t lparam = 0);
// Calls the window's procedure at once and returns its result (0 for a dead window).
long send_message(Window* w, Msg msg, uintptr_t wparam = 0, intptr_t lparam = 0);
// Queues the Quit message with the exit code.
void post_quit(int exit_code);

// Waits for the next message. False when it is Quit (its code in out.wparam).
// Under Headless it never waits: with nothing queued and no timer due it
// returns false with out.msg == Msg::None (tests drive the loop with
// testing::pump instead).
bool next_message(Message& out);
// Takes the next message if there is one, without waiting.
bool peek_message(Message& out);
// Hands a message to its window's procedure; returns the procedure's result.
long dispatch(const Message& m);

// What the desktop does with a message the procedure passes on.
// Close destroys the window; EraseBackground returns 1; Paint presents the
// window again; everything else 0.
long default_procedure(Window* w, Msg msg, uintptr_t wparam, intptr_t lparam);

// Marks the whole window for repainting: once nothing else is queued it gets
// Paint (one for any number of marks), preceded by EraseBackground when any
// mark asked for erasing. Default handling of Paint shows the window again
// (present, platform/surface.h) with the current system palette.
void invalidate_window(Window* w, bool erase);
// Drops a pending repaint (what the end of painting does).
void validate_window(Window* w);

// Timers: a tick (Timer, wparam = id) every interval_ms on the loop's thread.
// Returns id (non-zero) or 0 on failure; setting an existing id restarts it.
// An interval of 0 is taken as 1 ms.
unsigned set_timer(Window* w, unsigned id, unsigned interval_ms);
bool kill_timer(Window* w, unsigned id);

// Ends the process with the status. Under Headless the process goes on:
// the end is recorded (testing::process_ended), the queue is emptied and
// nothing more is dispatched until the backend is started again.
void end_process(int status);

}  // namespace kmx::plat
