// testing.h -- the headless backend's controls, for tests and tools.
//
// Only meaningful after start(Backend::Headless); each call is harmless
// (and reads as empty) on the desktop.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/msgbox.h"
#include "platform/palette.h"
#include "platform/window.h"

namespace kmx::plat::testing {

// Delivers everything queued, then every timer due at the current tick
// count, to the procedures, until nothing is left; Quit stops it (it is
// kept as quit_code). Returns the number of messages dispatched.
// At most limit messages are dispatched (a guard against a procedure that
// keeps posting).
int pump(int limit = 100000);

// Posts a message as if the desktop had sent it (same as post_message).
void inject(Window* w, Msg msg, uintptr_t wparam = 0, intptr_t lparam = 0);

// The tick count: set it, or move it on. Moving it does not dispatch; pump
// then delivers one coalesced tick per due timer.
void set_tick(uint32_t ms);
void advance_tick(uint32_t ms);

void set_display(const DisplayInfo& info);
void set_screen_size(int w, int h);
// The next window created shows in a host's window (window_embedded), as
// under a screen-saver daemon or in a preview pane.
void host_next_window();
// The desktop's monitors, the primary first (the screen size becomes its size).
void set_monitors(const std::vector<Monitor>& monitors);
void set_recommended_orientation(bool answers, int orientation);
void set_timer_caps(bool available, unsigned period_min, unsigned period_max);
void fail_next_surface();               // the next create_surface returns null

// What was drawn into window w (the whole window, top row first): indices,
// and colours through the current system palette.
std::vector<uint8_t> screen_indices(Window* w);
Colour screen_colour(Window* w, int x, int y);
int presents(Window* w);                // present() calls so far

struct ShownBox {
    Window* owner;
    std::string text, caption;
    BoxButtons buttons;
    BoxIcon icon;
};
const std::vector<ShownBox>& message_boxes();
void set_message_box_answer(BoxAnswer a);

struct Spawn {
    std::string program;
    std::vector<std::string> argv;
    bool replaces = false;              // replace_program: in place of the running one
};
const std::vector<Spawn>& spawns();
void set_spawn_result(bool ok);

// Timers currently set on w: id -> interval (ms); 0 if none.
unsigned timer_interval(Window* w, unsigned id);

// end_process was called (and with which status); the Quit code pump saw.
bool process_ended();
int process_status();
bool quit_posted();
int quit_code();

// The first window created since start (the program's main window).
Window* first_window();

}  // namespace kmx::plat::testing
