// internal.h -- what the shared core of the layer and its backends (the
// desktop's, desktop.h, and headless.cpp) say to each other. Not for use
// outside platform/.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dib/bigblock.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/msgbox.h"
#include "platform/palette.h"
#include "platform/window.h"

namespace kmx::plat {

// The change record of a window's screen: one flag per kChunk columns of each
// row, 1 where the screen may differ from what the last present showed and 0
// elsewhere (a copy sets it only on chunks whose bytes changed). Presents expand and push only
// flagged chunks; a saver frame mostly repeats the one before.
constexpr int kChunk = 64;

struct Window {
    std::string class_name, title;
    WindowProcedure procedure = nullptr;
    int x = 0, y = 0, width = 0, height = 0;
    bool alive = true, destroying = false, visible = false;
    bool paint_pending = false, erase_pending = false;
    std::vector<uint8_t, BigBlockAllocator<uint8_t>> screen;   // what was drawn, width x height indices, top row first
    int dirty_x0 = 0, dirty_y0 = 0, dirty_x1 = 0, dirty_y1 = 0;  // changed since the last present
    std::vector<uint8_t> changed;       // height rows of chunks(width) flags; see kChunk
    void* native = nullptr;             // the backend's own record
    bool embedded = false;              // drawn into a window of another program (a daemon's, a preview)
    // What the last copy_to_window left the screen showing, while nothing
    // else has drawn into it: the surface (by serial), the word it had then,
    // and the place and size of the picture. serial 0: not a copy.
    struct Shown {
        uint64_t serial = 0, word = 0;
        int x = 0, y = 0, w = 0, h = 0;
        bool operator==(const Shown&) const = default;
    } shown;
};

// Marks [x0, x1) x [y0, y1) (already clipped) as changed: the dirty
// rectangle and every change flag it touches.
void mark_dirty(Window* w, int x0, int y0, int x1, int y1);

inline int chunks(int width) { return (width + kChunk - 1) / kChunk; }
// Row y's flags; valid after any mark_dirty or copy_to_window since the
// screen took its size, and until the next present clears them.
inline uint8_t* changed_row(Window* w, int y) { return w->changed.data() + size_t(y) * size_t(chunks(w->width)); }

// The backend: everything that differs between the desktop and memory.
class Driver {
public:
    virtual ~Driver() = default;
    virtual bool open() = 0;
    virtual void close() = 0;
    virtual uint32_t ticks() = 0;
    virtual DisplayInfo display() = 0;
    virtual void screen_size(int* w, int* h) = 0;
    // The monitors, primary first; empty: one of screen_size().
    virtual std::vector<Monitor> monitors() { return {}; }
    virtual bool create_native(Window* w) = 0;      // may change w->width/height (embedding)
    virtual void destroy_native(Window* w) = 0;
    virtual void show_native(Window* w) = 0;
    // Shows the window's screen through pal; the dirty rectangle is what
    // changed since the last call (everything when palette_changed).
    virtual void present_native(Window* w, const Colour pal[kPaletteSize], bool palette_changed) = 0;
    virtual void cursor_visible(bool visible) = 0;
    virtual BoxAnswer box(Window* owner, const std::string& text, const std::string& caption,
                          BoxButtons buttons, BoxIcon icon) = 0;
    virtual bool spawn(const std::string& program, const std::vector<std::string>& argv) = 0;
    // The headless record of replace_program (real backends never get it).
    virtual bool spawn_in_place(const std::string& program, const std::vector<std::string>& argv) {
        return spawn(program, argv);
    }
    // Timers: the core keeps the table; the backend delivers.
    virtual void timer_started(Window* w, unsigned id, unsigned interval_ms) = 0;
    virtual void timer_stopped(Window* w, unsigned id) = 0;
    // Moves the backend's pending events into the queue (post_message) and
    // marks fired timers (timer_fired). wait: block until at least one
    // event or timer arrives.
    virtual void collect(bool wait) = 0;
    virtual bool recommended_orientation(int* o) = 0;
    virtual bool timer_caps(TimerCaps* caps) = 0;
    virtual void end_process(int status) = 0;
};

// What every real desktop answers alike: bottom-up bitmaps, a timer device
// of 1 ms to 1000 s, and an end that takes the layer down before exiting.
class DesktopDriver : public Driver {
public:
    bool recommended_orientation(int* o) override {
        *o = 1;
        return true;
    }
    bool timer_caps(TimerCaps* caps) override {
        *caps = {1, 1000000};
        return true;
    }
    void end_process(int status) override;
};

std::unique_ptr<Driver> make_headless_driver();

// Called by a backend when timer (w, id) has fired; coalesced.
void timer_fired(Window* w, unsigned id);
// The main window of the run (first created), for backends that route
// desktop-wide events to it.
Window* main_window();
// Live windows, in creation order.
const std::vector<Window*>& live_windows();

// Writes "caption: text" to stderr (every message box does).
void log_box(const std::string& text, const std::string& caption);

}  // namespace kmx::plat
