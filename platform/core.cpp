// core.cpp -- the part of the layer every backend shares: the window list,
// the message queue and its order, timers, surfaces, palettes, the cursor
// count. The backend (Driver) only moves events in and pixels out.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>

#include "platform/backend.h"
#include "platform/desktop.h"
#include "platform/internal.h"
#include "platform/surface.h"

namespace kmx::plat {

namespace {

struct TimerRec {
    Window* window;
    unsigned id;
    unsigned interval;
    bool pending;                       // a tick waits to be taken
};

struct Core {
    std::unique_ptr<Driver> driver;
    Backend kind = Backend::Headless;
    std::map<std::string, WindowClass> classes;
    std::vector<std::unique_ptr<Window>> all;   // kept until shutdown: a dead handle never aliases a new one
    std::vector<Window*> live;
    Window* first = nullptr;
    std::deque<Message> queue;
    std::vector<TimerRec> timers;
    Colour syspal[kPaletteSize] = {};
    bool syspal_changed = true;         // the system palette changed since the last present
    int cursor = 0;
    unsigned resolution = 0;
};

Core* core = nullptr;
unsigned long host_xid = 0;

// Surfaces and palettes still alive; shutdown releases them.
std::set<Surface*> surfaces;
std::set<Palette*> palettes;

Window* live_or_null(Window* w) {
    if (!core || !w) return nullptr;
    for (Window* l : core->live)
        if (l == w) return w;
    return nullptr;
}

void clip_rect(const Window* w, int& x0, int& y0, int& x1, int& y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, w->width);
    y1 = std::min(y1, w->height);
}

}  // namespace

struct Surface {
    int width, height, orientation;
    std::vector<uint8_t, BigBlockAllocator<uint8_t>> pixels;
    uint64_t serial = 0;                // unique to this surface among all the process made
    uint64_t word = 0;                  // the words given (surface_changed), and writes no word covers
    bool changes_known = false;         // changes holds the last word's columns
    std::vector<int32_t> changes;       // 2 per block row
};

struct Palette {
    Colour entries[kPaletteSize];
};

// ---- backend -------------------------------------------------------------

bool start(Backend which) {
    shutdown();
    auto c = std::make_unique<Core>();
    c->kind = which;
    c->driver = which == Backend::Desktop ? desktop::make_driver() : make_headless_driver();
    if (!c->driver) {
        std::fprintf(stderr, "kalmirax: this program was built without a desktop\n");
        return false;
    }
    if (!c->driver->open()) return false;
    core = c.release();
    return true;
}

void shutdown() {
    if (!core) return;
    for (Window* w : std::vector<Window*>(core->live)) {
        core->driver->destroy_native(w);
        w->alive = false;
    }
    core->live.clear();
    if (core->cursor < 0) core->driver->cursor_visible(true);
    core->driver->close();
    delete core;
    core = nullptr;
    for (Surface* s : surfaces) delete s;
    surfaces.clear();
    for (Palette* p : palettes) delete p;
    palettes.clear();
}

bool started() { return core != nullptr; }

void set_host_window(unsigned long xid) { host_xid = xid; }
unsigned long host_window() { return host_xid; }

Backend backend() { return core ? core->kind : Backend::Headless; }

Window* main_window() { return core ? live_or_null(core->first) : nullptr; }

const std::vector<Window*>& live_windows() {
    static const std::vector<Window*> none;
    return core ? core->live : none;
}

// ---- classes and windows ---------------------------------------------------

bool register_class(const WindowClass& cls) {
    if (!core || cls.name.empty() || !cls.procedure || core->classes.count(cls.name)) return false;
    core->classes[cls.name] = cls;
    return true;
}

void unregister_class(const std::string& name) {
    if (core) core->classes.erase(name);
}

bool class_registered(const std::string& name) { return core && core->classes.count(name); }

Window* create_window(const std::string& class_name, const std::string& title, int x, int y,
                      int w, int h) {
    if (!core || w <= 0 || h <= 0) return nullptr;
    auto it = core->classes.find(class_name);
    if (it == core->classes.end()) return nullptr;
    auto win = std::make_unique<Window>();
    win->class_name = class_name;
    win->title = title;
    win->procedure = it->second.procedure;
    win->x = x;
    win->y = y;
    win->width = w;
    win->height = h;
    if (!core->driver->create_native(win.get())) return nullptr;
    win->screen.assign(size_t(win->width) * size_t(win->height), 0);
    mark_dirty(win.get(), 0, 0, win->width, win->height);
    Window* p = win.get();
    core->all.push_back(std::move(win));
    core->live.push_back(p);
    if (!core->first) core->first = p;
    send_message(p, Msg::Create);
    if (live_or_null(p)) send_message(p, Msg::Size, 0, pack_xy(p->width, p->height));
    return live_or_null(p);
}

void destroy_window(Window* w) {
    if (!live_or_null(w) || w->destroying) return;
    w->destroying = true;
    w->procedure(w, Msg::Destroy, 0, 0);
    if (!core) return;                  // the procedure shut the layer down
    std::erase_if(core->timers, [w](const TimerRec& t) {
        if (t.window == w) core->driver->timer_stopped(w, t.id);
        return t.window == w;
    });
    core->driver->destroy_native(w);
    w->alive = false;
    std::erase(core->live, w);
}

bool is_window(Window* w) { return live_or_null(w) != nullptr; }

bool window_embedded(Window* w) {
    Window* l = live_or_null(w);
    return l && l->embedded;
}

void show_window(Window* w) {
    if (!live_or_null(w)) return;
    w->visible = true;
    core->driver->show_native(w);
}

void client_size(Window* w, int* width, int* height) {
    *width = *height = 0;
    if (!live_or_null(w)) return;
    *width = w->width;
    *height = w->height;
}

// ---- messages ------------------------------------------------------------

bool post_message(Window* w, Msg msg, uintptr_t wparam, intptr_t lparam) {
    if (!live_or_null(w)) return false;
    core->queue.push_back({w, msg, wparam, lparam});
    return true;
}

long send_message(Window* w, Msg msg, uintptr_t wparam, intptr_t lparam) {
    if (!live_or_null(w)) return 0;
    return w->procedure(w, msg, wparam, lparam);
}

void post_quit(int exit_code) {
    if (core) core->queue.push_back({nullptr, Msg::Quit, uintptr_t(exit_code), 0});
}

void invalidate_window(Window* w, bool erase) {
    if (!live_or_null(w)) return;
    w->paint_pending = true;
    w->erase_pending = w->erase_pending || erase;
}

void validate_window(Window* w) {
    if (!live_or_null(w)) return;
    w->paint_pending = w->erase_pending = false;
}

void timer_fired(Window* w, unsigned id) {
    if (!core) return;
    for (TimerRec& t : core->timers)
        if (t.window == w && t.id == id) t.pending = true;
}

// Queue first (posted messages and input, in arrival order), then repaints,
// then timer ticks: the order the desktop gave them.
static bool take(Message& out) {
    while (!core->queue.empty()) {
        out = core->queue.front();
        core->queue.pop_front();
        if (out.msg == Msg::Quit || live_or_null(out.window)) return true;
    }
    for (Window* w : core->live)
        if (w->paint_pending) {
            out = {w, Msg::Paint, 0, 0};
            return true;
        }
    for (TimerRec& t : core->timers)
        if (t.pending) {
            t.pending = false;
            out = {t.window, Msg::Timer, t.id, 0};
            return true;
        }
    return false;
}

bool peek_message(Message& out) {
    if (!core) return false;
    core->driver->collect(false);
    return take(out);
}

bool next_message(Message& out) {
    out = {};
    if (!core) return false;
    for (;;) {
        core->driver->collect(false);
        if (take(out)) return out.msg != Msg::Quit;
        if (core->kind == Backend::Headless) {
            out = {};
            return false;
        }
        core->driver->collect(true);
    }
}

long dispatch(const Message& m) {
    if (!live_or_null(m.window)) return 0;
    return m.window->procedure(m.window, m.msg, m.wparam, m.lparam);
}

long default_procedure(Window* w, Msg msg, uintptr_t, intptr_t) {
    if (!live_or_null(w)) return 0;
    switch (msg) {
    case Msg::Close:
        destroy_window(w);
        return 0;
    case Msg::EraseBackground:
        return 1;
    case Msg::Paint: {
        bool erase = w->erase_pending;
        validate_window(w);
        if (erase) send_message(w, Msg::EraseBackground);
        present(w);
        return 0;
    }
    default:
        return 0;
    }
}

unsigned set_timer(Window* w, unsigned id, unsigned interval_ms) {
    if (!live_or_null(w) || id == 0) return 0;
    interval_ms = std::max(interval_ms, 1u);
    kill_timer(w, id);
    core->timers.push_back({w, id, interval_ms, false});
    core->driver->timer_started(w, id, interval_ms);
    return id;
}

bool kill_timer(Window* w, unsigned id) {
    if (!core) return false;
    auto it = std::find_if(core->timers.begin(), core->timers.end(),
                           [&](const TimerRec& t) { return t.window == w && t.id == id; });
    if (it == core->timers.end()) return false;
    core->timers.erase(it);
    core->driver->timer_stopped(w, id);
    return true;
}

void DesktopDriver::end_process(int status) {
    shutdown();
    std::exit(status);
}

void end_process(int status) {
    if (!core) std::exit(status);
    core->queue.clear();
    core->driver->end_process(status);
}

// ---- surfaces and the window's screen ------------------------------------

bool recommended_orientation(int* orientation) {
    return core && core->driver->recommended_orientation(orientation);
}

namespace testing_hooks {
bool fail_next_surface = false;
}

Surface* create_surface(int w, int h, int orientation) {
    if (w <= 0 || h <= 0 || int64_t(w) * h > (int64_t(64) << 20)) return nullptr;
    if (testing_hooks::fail_next_surface) {
        testing_hooks::fail_next_surface = false;
        return nullptr;
    }
    try {
        static uint64_t serials = 0;
        auto* s = new Surface{w, h, orientation < 0 ? -1 : 1, {}, 0, 0, false, {}};
        s->pixels.assign(size_t(w) * size_t(h), 0);
        s->serial = ++serials;
        surfaces.insert(s);
        return s;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void destroy_surface(Surface* s) {
    if (surfaces.erase(s)) delete s;
}
uint8_t* surface_pixels(Surface* s) { return s ? s->pixels.data() : nullptr; }
int surface_width(const Surface* s) { return s ? s->width : 0; }
int surface_height(const Surface* s) { return s ? s->height : 0; }
int surface_orientation(const Surface* s) { return s ? s->orientation : 1; }

void fill_surface(Surface* s, int x0, int y0, int x1, int y1, uint8_t index) {
    if (!s) return;
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, s->width);
    y1 = std::min(y1, s->height);
    // An empty rectangle returns before a row address is formed: x0 may lie
    // past the end of the block.
    if (x0 >= x1) return;
    s->word++;
    s->changes_known = false;
    for (int y = y0; y < y1; y++)
        std::memset(s->pixels.data() + size_t(y) * s->width + x0, index, size_t(x1 - x0));
}

void surface_changed(Surface* s, const int32_t (*changes)[2]) {
    if (!s) return;
    s->word++;
    s->changes_known = changes != nullptr;
    if (changes) s->changes.assign(&changes[0][0], &changes[0][0] + 2 * size_t(s->height));
}

namespace {

void extend_dirty(Window* w, int x0, int y0, int x1, int y1) {
    if (w->dirty_x0 >= w->dirty_x1 || w->dirty_y0 >= w->dirty_y1) {
        w->dirty_x0 = x0, w->dirty_y0 = y0, w->dirty_x1 = x1, w->dirty_y1 = y1;
        return;
    }
    w->dirty_x0 = std::min(w->dirty_x0, x0);
    w->dirty_y0 = std::min(w->dirty_y0, y0);
    w->dirty_x1 = std::max(w->dirty_x1, x1);
    w->dirty_y1 = std::max(w->dirty_y1, y1);
}

// Eight bytes at a time: a chunk is 64 columns, and a call per chunk of
// a 1920-column row costs more than the comparison.
bool same_bytes(const uint8_t* a, const uint8_t* b, int n) {
    uint64_t diff = 0;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t u, v;
        std::memcpy(&u, a + i, 8);
        std::memcpy(&v, b + i, 8);
        diff |= u ^ v;
    }
    for (; i < n; i++) diff |= uint64_t(a[i] ^ b[i]);
    return diff == 0;
}

// Sixteen bytes as one value (GCC and Clang on every target): the loops
// below then compare and copy a vector register at a time.
typedef uint8_t Bytes16 __attribute__((vector_size(16)));

inline Bytes16 load16(const uint8_t* p) {
    Bytes16 v;
    std::memcpy(&v, p, 16);
    return v;
}

inline bool zero16(Bytes16 v) {
    uint64_t h[2];
    std::memcpy(h, &v, 16);
    return (h[0] | h[1]) == 0;
}

// The byte at which a and b first differ within n (n when they do not):
// where a row's comparison chunk by chunk starts, the equal columns before
// it read once.
int first_difference(const uint8_t* a, const uint8_t* b, int n) {
    int i = 0;
    for (; i + 64 <= n; i += 64) {
        const Bytes16 d = (load16(a + i) ^ load16(b + i)) | (load16(a + i + 16) ^ load16(b + i + 16)) |
                          (load16(a + i + 32) ^ load16(b + i + 32)) | (load16(a + i + 48) ^ load16(b + i + 48));
        if (!zero16(d)) break;
    }
    for (; i + 8 <= n; i += 8) {
        uint64_t u, v;
        std::memcpy(&u, a + i, 8);
        std::memcpy(&v, b + i, 8);
        if (const uint64_t d = u ^ v)
            return i + (std::endian::native == std::endian::little ? std::countr_zero(d) : std::countl_zero(d)) / 8;
    }
    for (; i < n; i++)
        if (a[i] != b[i]) return i;
    return n;
}

// Copies n bytes (at most one chunk) from src to dst when they differ; true
// when they did. A whole chunk is held in registers from the comparison to
// the store: one pass over each side.
bool copy_if_changed(uint8_t* dst, const uint8_t* src, int n) {
    static_assert(kChunk == 64);
    if (n == kChunk) {
        const Bytes16 a = load16(src), b = load16(src + 16), c = load16(src + 32), d = load16(src + 48);
        if (zero16((a ^ load16(dst)) | (b ^ load16(dst + 16)) | (c ^ load16(dst + 32)) | (d ^ load16(dst + 48))))
            return false;
        std::memcpy(dst, &a, 16);
        std::memcpy(dst + 16, &b, 16);
        std::memcpy(dst + 32, &c, 16);
        std::memcpy(dst + 48, &d, 16);
        return true;
    }
    if (same_bytes(src, dst, n)) return false;
    std::memcpy(dst, src, size_t(n));
    return true;
}

// The flags for the screen's current size; a record of another size (the
// window was resized) starts with the whole window changed. So every flag
// set lies inside the dirty rectangle, which present clears.
void size_changed(Window* w) {
    const size_t n = size_t(chunks(w->width)) * size_t(std::max(w->height, 0));
    if (w->changed.size() == n) return;
    w->changed.assign(n, 1);
    extend_dirty(w, 0, 0, w->width, w->height);
}

}  // namespace

void mark_dirty(Window* w, int x0, int y0, int x1, int y1) {
    if (x0 >= x1 || y0 >= y1) return;
    w->shown = {};
    size_changed(w);
    extend_dirty(w, x0, y0, x1, y1);
    const int c0 = x0 / kChunk, c1 = (x1 - 1) / kChunk + 1;
    for (int y = y0; y < y1; y++) std::memset(changed_row(w, y) + c0, 1, size_t(c1 - c0));
}

void fill_window(Window* w, int x0, int y0, int x1, int y1, uint8_t index) {
    if (!live_or_null(w)) return;
    clip_rect(w, x0, y0, x1, y1);
    if (x0 >= x1 || y0 >= y1) return;
    for (int y = y0; y < y1; y++)
        std::memset(w->screen.data() + size_t(y) * w->width + x0, index, size_t(x1 - x0));
    mark_dirty(w, x0, y0, x1, y1);
}

void copy_to_window(Window* w, Surface* s, int x, int y, int src_w, int src_h) {
    if (!live_or_null(w) || !s) return;
    src_w = std::min(src_w, s->width);
    src_h = std::min(src_h, s->height);
    // Picture row r (0 = top) is block row r (top-down) or src_h-1-r (bottom-up).
    int c0 = std::max(0, -x), c1 = std::min(src_w, w->width - x);
    int r0 = std::max(0, -y), r1 = std::min(src_h, w->height - y);
    if (c0 >= c1 || r0 >= r1) return;
    size_changed(w);
    // The screen shows this surface as it was at its last word when this
    // copy repeats the last one and the surface has had one word since:
    // only the columns that word names can differ.
    const Window::Shown now{s->serial, s->word, x, y, src_w, src_h};
    const bool worded = s->changes_known && w->shown == Window::Shown{s->serial, s->word - 1, x, y, src_w, src_h};
    // Chunk by chunk of the window's columns, only what differs is copied
    // and flagged; the dirty rectangle is what changed.
    const int x0 = x + c0, x1 = x + c1;
    int bx0 = x1, bx1 = x0, by0 = -1, by1 = -1;
    for (int r = r0; r < r1; r++) {
        const int row = s->orientation > 0 ? src_h - 1 - r : r;
        int rx0 = x0, rx1 = x1;             // the window columns that may differ
        if (worded) {
            const int32_t* c = &s->changes[2 * size_t(row)];
            const int lo = int(std::clamp<int32_t>(c[0], 0, src_w)), hi = int(std::clamp<int32_t>(c[1], -1, src_w - 1));
            rx0 = std::max(x0, x + lo);
            rx1 = std::min(x1, x + hi + 1);
            if (rx0 >= rx1) continue;
        }
        const uint8_t* from = s->pixels.data() + size_t(row) * s->width + (rx0 - x);   // window column rx0
        uint8_t* to = w->screen.data() + size_t(y + r) * w->width;
        // A bottom-up picture is read a row at a time from its end back,
        // which the processor's own prefetching does not follow: the row
        // after next is asked for now.
        if (s->orientation > 0 && r + 2 < r1 && !worded) {
            const uint8_t* ahead = from - 2 * size_t(s->width);
            for (int c = 0; c < rx1 - rx0; c += 64) __builtin_prefetch(ahead + c);
        }
        // Most rows of a saver frame repeat the last one's: one wide
        // comparison passes them, and finds where a changed one starts.
        const int first = rx0 + first_difference(from, to + rx0, rx1 - rx0);
        if (first == rx1) continue;
        uint8_t* flags = changed_row(w, y + r);
        int last = 0;                   // the end of the last chunk that changed
        for (int cx = std::max(rx0, first / kChunk * kChunk); cx < rx1;) {
            const int end = std::min(rx1, (cx / kChunk + 1) * kChunk);
            if (copy_if_changed(to + cx, from + (cx - rx0), end - cx)) {
                flags[cx / kChunk] = 1;
                last = end;
            }
            cx = end;
        }
        // The chunk holding the first difference changed, and only chunks
        // from it on were looked at.
        bx0 = std::min(bx0, std::max(rx0, first / kChunk * kChunk));
        bx1 = std::max(bx1, last);
        if (by0 < 0) by0 = y + r;
        by1 = y + r + 1;
    }
    if (by0 >= 0) extend_dirty(w, bx0, by0, bx1, by1);
    w->shown = now;
}

void present(Window* w) {
    if (!live_or_null(w)) return;
    core->driver->present_native(w, core->syspal, core->syspal_changed);
    core->syspal_changed = false;
    if (w->dirty_y0 < w->dirty_y1 && w->changed.size() == size_t(chunks(w->width)) * size_t(w->height))
        std::memset(changed_row(w, w->dirty_y0), 0, size_t(w->dirty_y1 - w->dirty_y0) * size_t(chunks(w->width)));
    w->dirty_x0 = w->dirty_y0 = w->dirty_x1 = w->dirty_y1 = 0;
}

// ---- palettes ---------------------------------------------------------------

Palette* create_palette(const Colour entries[kPaletteSize]) {
    auto* p = new Palette;
    std::memcpy(p->entries, entries, sizeof p->entries);
    palettes.insert(p);
    return p;
}

void destroy_palette(Palette* p) {
    if (palettes.erase(p)) delete p;
}

void palette_entries(const Palette* p, Colour out[kPaletteSize]) {
    if (p) std::memcpy(out, p->entries, sizeof p->entries);
    else std::memset(out, 0, sizeof(Colour) * kPaletteSize);
}

static int set_system_entries(const Colour* entries, Window* by) {
    static Colour fallback[kPaletteSize];
    Colour* sys = core ? core->syspal : fallback;
    int changed = 0;
    for (int i = 0; i < kPaletteSize; i++) {
        const Colour& e = entries[i];
        if (sys[i].red != e.red || sys[i].green != e.green || sys[i].blue != e.blue) changed++;
        sys[i] = {e.red, e.green, e.blue, 0};
    }
    if (changed && core) {
        core->syspal_changed = true;
        for (Window* w : core->live) post_message(w, Msg::PaletteChanged, as_param(by));
    }
    return changed;
}

int realise_palette(Palette* p, Window* by) {
    if (!p) return 0;
    return set_system_entries(p->entries, by);
}

int clear_system_palette() {
    Colour black[kPaletteSize] = {};
    return set_system_entries(black, nullptr);
}

void system_palette(Colour out[kPaletteSize]) {
    if (core) std::memcpy(out, core->syspal, sizeof core->syspal);
    else std::memset(out, 0, sizeof(Colour) * kPaletteSize);
}

// ---- display, cursor, clock --------------------------------------------------

DisplayInfo display_info() { return core ? core->driver->display() : DisplayInfo{}; }

void screen_size(int* width, int* height) {
    *width = *height = 0;
    if (core) core->driver->screen_size(width, height);
}

std::vector<Monitor> monitors() {
    std::vector<Monitor> m = core ? core->driver->monitors() : std::vector<Monitor>{};
    if (m.empty()) {
        Monitor one;
        screen_size(&one.width, &one.height);
        m.push_back(one);
    }
    return m;
}

int show_cursor(bool show) {
    if (!core) return 0;
    int before = core->cursor;
    core->cursor += show ? 1 : -1;
    if ((before >= 0) != (core->cursor >= 0)) core->driver->cursor_visible(core->cursor >= 0);
    return core->cursor;
}

int cursor_count() { return core ? core->cursor : 0; }

uint32_t tick_count() { return core ? core->driver->ticks() : 0; }

bool timer_caps(TimerCaps* caps) { return core && core->driver->timer_caps(caps); }

void begin_timer_period(unsigned ms) {
    if (core) core->resolution = ms;
}

void end_timer_period(unsigned ms) {
    if (core && core->resolution == ms) core->resolution = 0;
}

unsigned timer_resolution() { return core ? core->resolution : 0; }

// ---- message boxes and program start --------------------------------------

void log_box(const std::string& text, const std::string& caption) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

BoxAnswer message_box(Window* owner, const std::string& text, const std::string& caption,
                      BoxButtons buttons, BoxIcon icon) {
    log_box(text, caption);
    // Without a backend (the installer) the box is the dialogs' kind.
    if (!core && desktop::toolkit_available()) return desktop::box(text, caption, buttons, icon);
    if (!core) return buttons == BoxButtons::Ok || buttons == BoxButtons::OkCancel ? BoxAnswer::Ok
                                                                                   : BoxAnswer::Yes;
    return core->driver->box(live_or_null(owner), text, caption, buttons, icon);
}

bool spawn_real(const std::string& program, const std::vector<std::string>& argv);
bool replace_real(const std::string& program, const std::vector<std::string>& argv);

bool spawn_program(const std::string& program, const std::vector<std::string>& argv) {
    if (core) return core->driver->spawn(program, argv);
    return spawn_real(program, argv);
}

bool replace_program(const std::string& program, const std::vector<std::string>& argv) {
    if (core && core->kind == Backend::Headless) return core->driver->spawn_in_place(program, argv);
    return replace_real(program, argv);
}

}  // namespace kmx::plat
