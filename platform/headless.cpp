// headless.cpp -- the backend without a display: the screen is memory, the
// clock moves when a test moves it, message boxes and program starts are
// written down instead of shown or run.
#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "platform/backend.h"
#include "platform/internal.h"
#include "platform/surface.h"
#include "platform/testing.h"

namespace kmx::plat {

namespace testing_hooks {
extern bool fail_next_surface;
}

namespace {

// Everything a test can set or read back lives in this one object, so a fresh one puts every
// default back at once.
struct HeadlessState {
    uint32_t tick = 0;
    DisplayInfo display{true, 8, 1, true};
    int screen_w = 640, screen_h = 480;
    bool orientation_answers = true;
    int orientation = 1;
    bool caps_available = true;
    TimerCaps caps{1, 1000000};
    std::vector<testing::ShownBox> boxes;
    BoxAnswer answer = BoxAnswer::Ok;
    // While this is false, box() picks its answer from the buttons and ignores the field above.
    bool answer_set = false;
    std::vector<testing::Spawn> spawns;
    bool spawn_ok = true;
    struct TimerState {
        unsigned interval;
        uint32_t last;                  // tick of the start or the last firing
    };
    // Keyed by window and id together, so two windows may run timers with the same id.
    std::map<std::pair<Window*, unsigned>, TimerState> timers;
    std::map<Window*, std::vector<uint8_t>> presented;
    std::map<Window*, int> present_count;
    bool ended = false;
    int status = 0;
    bool quit = false;
    int quit_code = 0;
    bool host_next = false;             // the next window shows in a host's
    std::vector<Monitor> monitors;      // empty: one of the screen's size
};

// Null until the first open(); headless() tests it before the functions below touch it.
HeadlessState* hs = nullptr;

class HeadlessDriver final : public Driver {
public:
    // Each open starts from the defaults. The old state is deleted here, so references got earlier
    // from message_boxes() or spawns() do not outlive it.
    bool open() override {
        delete hs;
        hs = new HeadlessState;
        return true;
    }
    void close() override {}
    uint32_t ticks() override { return hs->tick; }
    DisplayInfo display() override { return hs->display; }
    void screen_size(int* w, int* h) override {
        *w = hs->screen_w;
        *h = hs->screen_h;
    }
    std::vector<Monitor> monitors() override { return hs->monitors; }
    // The host flag is used up by the window that takes it; the next window is an ordinary one
    // again.
    bool create_native(Window* w) override {
        w->embedded = hs->host_next;
        hs->host_next = false;
        return true;
    }
    // Drops the window's timers whatever their ids, so collect() cannot fire one for a window that
    // is gone.
    void destroy_native(Window* w) override {
        std::erase_if(hs->timers, [w](const auto& t) { return t.first.first == w; });
    }
    void show_native(Window*) override {}
    // What a display would show: the flagged chunks of the screen copied
    // over the last present's (so a missing flag shows in the tests).
    void present_native(Window* w, const Colour*, bool) override {
        hs->present_count[w]++;
        std::vector<uint8_t>& shown = hs->presented[w];
        // With no earlier frame of the same size, or no flags that fit the window, there is
        // nothing to patch, so the whole screen is copied. The first present of a window with
        // pixels takes this way, since its stored frame is still empty.
        if (shown.size() != w->screen.size() || w->changed.size() != size_t(chunks(w->width)) * size_t(w->height)) {
            shown.assign(w->screen.begin(), w->screen.end());
            return;
        }
        for (int y = w->dirty_y0; y < w->dirty_y1; y++) {
            const uint8_t* flags = changed_row(w, y);
            const size_t row = size_t(y) * size_t(w->width);
            // Starts at the chunk that holds dirty_x0, which may begin left of it. The copy length
            // is cut at the window's width, as the last chunk of a row can be a partial one.
            for (int c = w->dirty_x0 / kChunk; c * kChunk < w->dirty_x1; c++) {
                if (!flags[c]) continue;
                const int x0 = c * kChunk, n = std::min(kChunk, w->width - x0);
                std::memcpy(shown.data() + row + x0, w->screen.data() + row + x0, size_t(n));
            }
        }
    }
    void cursor_visible(bool) override {}
    BoxAnswer box(Window* owner, const std::string& text, const std::string& caption,
                  BoxButtons buttons, BoxIcon icon) override {
        hs->boxes.push_back({owner, text, caption, buttons, icon});
        if (hs->answer_set) return hs->answer;
        // With no answer set, the box is accepted: Ok for the two button sets tested here, Yes for
        // the others.
        return buttons == BoxButtons::Ok || buttons == BoxButtons::OkCancel ? BoxAnswer::Ok
                                                                            : BoxAnswer::Yes;
    }
    bool spawn(const std::string& program, const std::vector<std::string>& argv) override {
        hs->spawns.push_back({program, argv, false});
        return hs->spawn_ok;
    }
    // Returns to the caller even on success; the true in the record is what tells it from spawn().
    bool spawn_in_place(const std::string& program, const std::vector<std::string>& argv) override {
        hs->spawns.push_back({program, argv, true});
        return hs->spawn_ok;
    }
    void timer_started(Window* w, unsigned id, unsigned interval_ms) override {
        // Starting a running timer again replaces its interval and counts from the current tick.
        hs->timers[{w, id}] = {interval_ms, hs->tick};
    }
    void timer_stopped(Window* w, unsigned id) override { hs->timers.erase({w, id}); }
    void collect(bool) override {
        for (auto& [key, t] : hs->timers)
            if (hs->tick - t.last >= t.interval) {
                t.last = hs->tick;      // coalesced: one tick however long it was
                timer_fired(key.first, key.second);
            }
    }
    bool recommended_orientation(int* o) override {
        if (!hs->orientation_answers) return false;
        *o = hs->orientation;
        return true;
    }
    bool timer_caps(TimerCaps* caps) override {
        if (!hs->caps_available) return false;
        *caps = hs->caps;
        return true;
    }
    // Only noted, and control returns to the caller; pump() sees the flag and stops before taking
    // another message.
    void end_process(int status) override {
        hs->ended = true;
        hs->status = status;
    }
};

}  // namespace

std::unique_ptr<Driver> make_headless_driver() { return std::make_unique<HeadlessDriver>(); }

namespace testing {

// Guards the functions below: without a started headless backend, setters do nothing and readers
// give an empty or zero result.
static bool headless() { return started() && backend() == Backend::Headless && hs; }

// Dispatches up to limit messages and returns how many. A Quit is taken off the queue and recorded
// but neither dispatched nor counted: three messages and then a Quit give 3 with a limit of 10.
int pump(int limit) {
    if (!headless()) return 0;
    int n = 0;
    Message m;
    while (n < limit && !hs->ended) {
        if (!peek_message(m)) break;
        if (m.msg == Msg::Quit) {
            hs->quit = true;
            hs->quit_code = int(m.wparam);
            break;
        }
        dispatch(m);
        n++;
    }
    return n;
}

void inject(Window* w, Msg msg, uintptr_t wparam, intptr_t lparam) {
    post_message(w, msg, wparam, lparam);
}

void set_tick(uint32_t ms) {
    if (headless()) hs->tick = ms;
}

// Moves the clock only; a timer that comes due fires at the next collect().
void advance_tick(uint32_t ms) {
    if (headless()) hs->tick += ms;
}

void set_display(const DisplayInfo& info) {
    if (headless()) hs->display = info;
}

void set_monitors(const std::vector<Monitor>& m) {
    if (!headless()) return;
    hs->monitors = m;
    // The first monitor is the primary, so the screen size follows it. An empty list leaves the
    // size as it was.
    if (!m.empty()) hs->screen_w = m[0].width, hs->screen_h = m[0].height;
}

void host_next_window() {
    if (headless()) hs->host_next = true;
}

void set_screen_size(int w, int h) {
    if (!headless()) return;
    hs->screen_w = w;
    hs->screen_h = h;
}

void set_recommended_orientation(bool answers, int orientation) {
    if (!headless()) return;
    hs->orientation_answers = answers;
    hs->orientation = orientation;
}

void set_timer_caps(bool available, unsigned period_min, unsigned period_max) {
    if (!headless()) return;
    hs->caps_available = available;
    hs->caps = {period_min, period_max};
}

// Sets a flag outside the headless state, so it needs no started backend and open() does not clear
// it.
void fail_next_surface() { testing_hooks::fail_next_surface = true; }

// A copy of what was last presented, not of the window's live screen; empty before the first
// present.
std::vector<uint8_t> screen_indices(Window* w) {
    if (!headless()) return {};
    auto it = hs->presented.find(w);
    return it == hs->presented.end() ? std::vector<uint8_t>{} : it->second;
}

Colour screen_colour(Window* w, int x, int y) {
    std::vector<uint8_t> s = screen_indices(w);
    int sw = 0, sh = 0;
    client_size(w, &sw, &sh);
    // Also gives all zeros when the presented frame does not match the client size, as after a
    // resize with no present since.
    if (x < 0 || y < 0 || x >= sw || y >= sh || s.size() != size_t(sw) * size_t(sh)) return {0, 0, 0, 0};
    Colour pal[kPaletteSize];
    system_palette(pal);
    // Rows are stored top to bottom without padding: at width 640, pixel (3, 2) is index 1283. The
    // colour comes from the palette as it is now, not as it was at the present.
    return pal[s[size_t(y) * sw + x]];
}

int presents(Window* w) {
    if (!headless()) return 0;
    auto it = hs->present_count.find(w);
    return it == hs->present_count.end() ? 0 : it->second;
}

const std::vector<ShownBox>& message_boxes() {
    static const std::vector<ShownBox> none;
    return headless() ? hs->boxes : none;
}

// Holds for every later box, whatever its buttons, until it is set again or the backend is
// reopened.
void set_message_box_answer(BoxAnswer a) {
    if (!headless()) return;
    hs->answer = a;
    hs->answer_set = true;
}

const std::vector<Spawn>& spawns() {
    static const std::vector<Spawn> none;
    return headless() ? hs->spawns : none;
}

void set_spawn_result(bool ok) {
    if (headless()) hs->spawn_ok = ok;
}

unsigned timer_interval(Window* w, unsigned id) {
    if (!headless()) return 0;
    auto it = hs->timers.find({w, id});
    return it == hs->timers.end() ? 0 : it->second.interval;
}

bool process_ended() { return headless() && hs->ended; }
int process_status() { return headless() ? hs->status : 0; }
// True once pump() has taken the Quit message; one still waiting in the queue does not show here.
bool quit_posted() { return headless() && hs->quit; }
int quit_code() { return headless() ? hs->quit_code : 0; }

Window* first_window() { return headless() ? main_window() : nullptr; }

}  // namespace testing

}  // namespace kmx::plat
