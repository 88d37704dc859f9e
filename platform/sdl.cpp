// sdl.cpp -- the desktop backend on SDL2.
//
// Pixels: each window keeps its screen as palette indices (core.cpp); a
// present expands the changed chunks through the emulated system palette
// straight into the window's surface and pushes their rectangle alone to the
// screen, 1:1. No renderer: the frames are made in software, and a GL
// renderer without a GPU (Mesa's llvmpipe) took most of a core at
// 1920 x 1080. SDL's own palettes and palette blits are not used.
//
// Time: window timers are SDL timers whose callbacks (on SDL's timer thread)
// push one user event per timer at most; the loop waits in SDL_WaitEvent
// and turns that event into the coalesced timer tick on the UI thread.
#include <SDL2/SDL.h>


#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/backend.h"
#include "platform/box_child.h"
#include "platform/desktop.h"
#include "platform/expand.h"
#include "platform/internal.h"
#include "platform/xwindow.h"

namespace kmx::plat {

bool spawn_real(const std::string& program, const std::vector<std::string>& argv);

namespace {

struct NativeWindow {
    SDL_Window* window = nullptr;
    SDL_Surface* surface = nullptr;     // the window surface the last present drew into
    int surf_w = 0, surf_h = 0;
    uint32_t values[kPaletteSize] = {}; // the pixel value of each index in what the surface shows
    bool foreign = false;               // XSCREENSAVER_WINDOW: not ours to destroy
};

// Timer callbacks run on SDL's thread: they only know a serial number and
// push an event when none for that serial is waiting already.
std::mutex timer_mutex;
std::set<uintptr_t> timer_waiting;
Uint32 timer_event = 0;

struct SdlTimer {
    Window* window;
    unsigned id;
    SDL_TimerID sdl_id;
};

Uint32 on_timer(Uint32 interval, void* param) {
    uintptr_t serial = reinterpret_cast<uintptr_t>(param);
    {
        std::lock_guard<std::mutex> lock(timer_mutex);
        if (!timer_waiting.insert(serial).second) return interval;
    }
    SDL_Event e{};
    e.type = timer_event;
    e.user.data1 = param;
    // A tick SDL could not queue (its queue full) is not waiting: left
    // marked, it would hold back every later tick of this timer.
    if (SDL_PushEvent(&e) != 1) {
        std::lock_guard<std::mutex> lock(timer_mutex);
        timer_waiting.erase(serial);
    }
    return interval;
}

// Eight change flags at once.
uint64_t eight(const uint8_t* flags) {
    uint64_t v;
    std::memcpy(&v, flags, 8);
    return v;
}
constexpr uint64_t kAllEight = 0x0101010101010101u;

class SdlDriver final : public DesktopDriver {
public:
    bool open() override {
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
        // The window surface in plain memory (X11: shared memory), not a GL
        // texture behind it; the environment may still choose otherwise.
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
        // Before SDL's own X handler: SDL puts back the handler it found when
        // it closes its X connections at the end, and a stale wake-up's error
        // is read just then. (Without X the handler is never called.)
        x_tolerate_stale_wakeups();
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS) != 0) {
            std::fprintf(stderr, "kalmirax: cannot start the display: %s\n", SDL_GetError());
            return false;
        }
        timer_event = SDL_RegisterEvents(1);
        const char* named = std::getenv("XSCREENSAVER_WINDOW");
        unsigned long xid = host_window();
        if (xid == 0 && named && *named) xid = std::strtoul(named, nullptr, 0);
        if (xid != 0 || (named && *named)) {
            // A screen-saver daemon, or its settings program's preview, gives
            // us its window to draw in; its size is our screen's from the start.
            const std::string id = xid ? std::to_string(xid) : named;
            const bool exists = x_window_exists(xid);
            // Before SDL asks for the window's events: the host may take
            // its clicks itself, and that refusal is no fault.
            if (exists) x_end_when_host_gone(xid);
            foreign_ = exists ? SDL_CreateWindowFrom(reinterpret_cast<void*>(xid)) : nullptr;
            if (foreign_) {
                SDL_GetWindowSize(foreign_, &embed_w_, &embed_h_);
                // SDL wakes a waiting loop by sending an event to the newest
                // window; events sent to a window we did not make go to its
                // owner, so a hidden window of our own takes them.
                wakeup_ = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
            } else {
                x_end_when_host_gone(0);
                std::fprintf(stderr, "kalmirax: cannot draw into window %s: %s\n", id.c_str(),
                             exists ? SDL_GetError() : "no such window");
                // A window named on the command line is the only place
                // asked for; a stale XSCREENSAVER_WINDOW leaves the screen.
                if (host_window() != 0) {
                    SDL_Quit();
                    return false;
                }
            }
        }
        return timer_event != Uint32(-1);
    }

    void close() override {
        for (auto& [serial, t] : timers_) SDL_RemoveTimer(t.sdl_id);
        timers_.clear();
        {
            // The queued ticks die with SDL's queue below; a next start
            // numbers its timers from 1 again.
            std::lock_guard<std::mutex> lock(timer_mutex);
            timer_waiting.clear();
        }
        if (wakeup_) SDL_DestroyWindow(wakeup_);
        wakeup_ = nullptr;
        if (!hosted_) SDL_ShowCursor(SDL_ENABLE);
        SDL_Quit();
    }

    // Milliseconds since the machine started, as a tick count is: a
    // count that differs from run to run (the random order is seeded with it).
    uint32_t ticks() override {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return uint32_t(uint64_t(t.tv_sec) * 1000u + uint64_t(t.tv_nsec) / 1000000u);
    }

    DisplayInfo display() override {
        // Every byte is shown through the emulated system palette: to the
        // program this is a 256-colour palette display whatever the screen is.
        return {true, 8, 1, true};
    }

    void screen_size(int* w, int* h) override {
        if (embed_w_ > 0 && embed_h_ > 0) {
            *w = embed_w_;
            *h = embed_h_;
            return;
        }
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
            *w = mode.w;
            *h = mode.h;
        } else {
            *w = 640;
            *h = 480;
        }
    }

    std::vector<Monitor> monitors() override {
        std::vector<Monitor> m;
        if (embed_w_ > 0) return m;                     // the host's window is the one screen
        const int n = SDL_GetNumVideoDisplays();
        for (int i = 0; i < n; i++) {
            SDL_Rect r;
            if (SDL_GetDisplayBounds(i, &r) == 0 && r.w > 0 && r.h > 0) m.push_back({r.x, r.y, r.w, r.h});
        }
        return m;
    }

    bool create_native(Window* w) override {
        auto* n = new NativeWindow;
        if (foreign_) {
            n->window = foreign_;
            foreign_ = nullptr;
            n->foreign = true;
            hosted_ = true;
            SDL_GetWindowSize(n->window, &w->width, &w->height);
            w->x = w->y = 0;
        }
        if (!n->window)
            n->window = SDL_CreateWindow(w->title.c_str(), w->x, w->y, w->width, w->height,
                                         SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
        if (!n->window) {
            std::fprintf(stderr, "kalmirax: cannot create a window: %s\n", SDL_GetError());
            delete n;
            return false;
        }
        if (!SDL_GetWindowSurface(n->window)) {
            std::fprintf(stderr, "kalmirax: cannot draw in the window: %s\n", SDL_GetError());
            if (!n->foreign) SDL_DestroyWindow(n->window);
            delete n;
            return false;
        }
        w->native = n;
        w->embedded = n->foreign;
        by_id_[SDL_GetWindowID(n->window)] = w;
        return true;
    }

    void destroy_native(Window* w) override {
        auto* n = static_cast<NativeWindow*>(w->native);
        if (!n) return;
        for (auto it = timers_.begin(); it != timers_.end();)
            if (it->second.window == w) {
                SDL_RemoveTimer(it->second.sdl_id);
                it = timers_.erase(it);
            } else {
                ++it;
            }
        by_id_.erase(SDL_GetWindowID(n->window));
        if (!n->foreign) SDL_DestroyWindow(n->window);
        delete n;
        w->native = nullptr;
    }

    void show_native(Window* w) override {
        auto* n = static_cast<NativeWindow*>(w->native);
        if (!n || n->foreign) return;
        SDL_ShowWindow(n->window);
        SDL_RaiseWindow(n->window);
    }

    // Only the chunks the core flagged (their indices changed since the
    // last present) are expanded and pushed: a saver frame mostly repeats
    // the one before (the same background, a small object), so this keeps
    // a full-screen saver cheap. A new palette, a new surface or a new size
    // expands everything.
    void present_native(Window* w, const Colour pal[kPaletteSize], bool palette_changed) override {
        auto* n = static_cast<NativeWindow*>(w->native);
        if (!n) return;
        SDL_Surface* s = SDL_GetWindowSurface(n->window);   // remade by SDL after a resize
        if (!s) return;
        uint32_t values[kPaletteSize];
        for (int i = 0; i < kPaletteSize; i++)
            values[i] = SDL_MapRGB(s->format, pal[i].red, pal[i].green, pal[i].blue);
        const bool all = palette_changed || s != n->surface || s->w != n->surf_w || s->h != n->surf_h ||
                         std::memcmp(values, n->values, sizeof values) != 0 ||
                         w->changed.size() != size_t(chunks(w->width)) * size_t(w->height);
        n->surface = s;
        n->surf_w = s->w;
        n->surf_h = s->h;
        std::memcpy(n->values, values, sizeof values);
        SDL_Rect r = all ? SDL_Rect{0, 0, w->width, w->height}
                         : SDL_Rect{w->dirty_x0, w->dirty_y0, w->dirty_x1 - w->dirty_x0,
                                    w->dirty_y1 - w->dirty_y0};
        r.w = std::min(r.w, std::min(w->width, s->w) - r.x);
        r.h = std::min(r.h, std::min(w->height, s->h) - r.y);
        if (r.w <= 0 || r.h <= 0) return;
        const int bpp = s->format->BytesPerPixel;
        if (bpp == 4) expander_.set(values);
        if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return;
        auto expand = [&](const uint8_t* src, uint8_t* dst, int count) {
            if (bpp == 4) {
                expander_.expand(src, reinterpret_cast<uint32_t*>(dst), count);
            } else if (bpp == 2) {
                auto* d = reinterpret_cast<uint16_t*>(dst);
                for (int x = 0; x < count; x++) d[x] = uint16_t(values[src[x]]);
            } else {
                for (int x = 0; x < count; x++) std::memcpy(dst + size_t(x) * bpp, &values[src[x]], size_t(bpp));
            }
        };
        const int xend = r.x + r.w;
        for (int y = r.y; y < r.y + r.h; y++) {
            const uint8_t* src = w->screen.data() + size_t(y) * w->width;
            uint8_t* dst = static_cast<uint8_t*>(s->pixels) + size_t(y) * s->pitch;
            if (all) {
                expand(src + r.x, dst + size_t(r.x) * bpp, r.w);
                continue;
            }
            // Runs of flagged chunks, each expanded in one call; the flags
            // (0 or 1) are passed eight at a time where they all agree.
            const uint8_t* flags = changed_row(w, y);
            const int cend = (xend + kChunk - 1) / kChunk;
            for (int c = r.x / kChunk; c < cend;) {
                while (c + 8 <= cend && eight(flags + c) == 0) c += 8;
                while (c < cend && !flags[c]) c++;
                if (c == cend) break;
                const int x0 = std::max(r.x, c * kChunk);
                while (c + 8 <= cend && eight(flags + c) == kAllEight) c += 8;
                while (c < cend && flags[c]) c++;
                const int x1 = std::min(xend, c * kChunk);
                expand(src + x0, dst + size_t(x0) * bpp, x1 - x0);
            }
        }
        if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
        SDL_UpdateWindowSurfaceRects(n->window, &r, 1);
    }

    // The cursor over a host's window is the host's.
    void cursor_visible(bool visible) override {
        if (!hosted_) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
    }

    BoxAnswer box(Window* owner, const std::string& text, const std::string& caption,
                  BoxButtons buttons, BoxIcon icon) override {
        const std::vector<std::string> labels = box_labels(buttons);
        {
            int hit = -1;
            if (BoxChild::show_here(text, caption, labels, icon, &hit) ||
                box_in_child(text, caption, labels, icon, &hit))
                return box_answer(buttons, hit);
        }
        std::vector<SDL_MessageBoxButtonData> data;
        for (size_t i = 0; i < labels.size(); i++) {
            Uint32 flags = i == 0 ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0;
            if (i + 1 == labels.size() && labels.size() > 1) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
            data.push_back({flags, int(i), labels[i].c_str()});
        }
        SDL_MessageBoxData md{};
        md.flags = icon == BoxIcon::Stop      ? SDL_MESSAGEBOX_ERROR
                   : icon == BoxIcon::Warning ? SDL_MESSAGEBOX_WARNING
                                              : SDL_MESSAGEBOX_INFORMATION;
        auto* n = owner ? static_cast<NativeWindow*>(owner->native) : nullptr;
        md.window = n ? n->window : nullptr;
        md.title = caption.c_str();
        md.message = text.c_str();
        md.numbuttons = int(data.size());
        md.buttons = data.data();
        int hit = 0;
        if (SDL_ShowMessageBox(&md, &hit) != 0) hit = -1;
        return box_answer(buttons, hit);
    }

    bool spawn(const std::string& program, const std::vector<std::string>& argv) override {
        return spawn_real(program, argv);
    }

    void timer_started(Window* w, unsigned id, unsigned interval_ms) override {
        uintptr_t serial = ++serial_;
        SDL_TimerID t = SDL_AddTimer(interval_ms, on_timer, reinterpret_cast<void*>(serial));
        if (t) timers_[serial] = {w, id, t};
    }

    void timer_stopped(Window* w, unsigned id) override {
        for (auto it = timers_.begin(); it != timers_.end(); ++it)
            if (it->second.window == w && it->second.id == id) {
                SDL_RemoveTimer(it->second.sdl_id);
                timers_.erase(it);
                return;
            }
    }

    void collect(bool wait) override {
        SDL_Event e;
        if (wait) {
            if (SDL_WaitEvent(&e)) translate(e);
        }
        while (SDL_PollEvent(&e)) translate(e);
    }


private:
    // The box in a child process while this loop goes on reading events, so
    // that the box blocks nothing: events reach the queue as ever, and a
    // key or a click on one of our windows, or a request to quit (SIGTERM,
    // SIGINT), takes the box away (answer: the last button) and lets the
    // program end. False when no child could be started.
    bool box_in_child(const std::string& text, const std::string& caption,
                      const std::vector<std::string>& labels, BoxIcon icon, int* hit) {
        BoxChild child;
        if (!child.start(text, caption, labels, icon)) return false;
        for (;;) {
            if (child.answered(hit)) return true;
            SDL_Event e;
            if (!SDL_WaitEventTimeout(&e, 50)) continue;
            do {
                translate(e);
                const bool ours = (e.type == SDL_KEYDOWN && by_id_.count(e.key.windowID)) ||
                                  (e.type == SDL_MOUSEBUTTONDOWN && by_id_.count(e.button.windowID));
                if (ours || e.type == SDL_QUIT ||
                    (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
                    child.cancel();
                    *hit = int(labels.size()) - 1;
                    return true;
                }
            } while (SDL_PollEvent(&e));
        }
    }

    Window* target(Uint32 window_id) {
        auto it = by_id_.find(window_id);
        if (it != by_id_.end()) return it->second;
        return main_window();
    }

    // Input and focus reach a window of ours only: a host's window has its
    // own owner for them (the daemon ends the saver by signal, a preview
    // pane belongs to the settings program around it).
    bool input_for_host(Uint32 window_id) {
        Window* w = target(window_id);
        return w && w->embedded;
    }

    void translate(const SDL_Event& e) {
        if (e.type == timer_event) {
            uintptr_t serial = reinterpret_cast<uintptr_t>(e.user.data1);
            {
                std::lock_guard<std::mutex> lock(timer_mutex);
                timer_waiting.erase(serial);
            }
            auto it = timers_.find(serial);
            if (it != timers_.end()) timer_fired(it->second.window, it->second.id);
            return;
        }
        switch (e.type) {
        case SDL_QUIT:
            if (Window* w = main_window()) post_message(w, Msg::Close);
            break;
        case SDL_KEYDOWN: {
            if (input_for_host(e.key.windowID)) break;
            Window* w = target(e.key.windowID);
            SDL_Keycode k = e.key.keysym.sym;
            // F10 is a system key, as a key with Alt is: it leaves the saver playing.
            bool alt = (e.key.keysym.mod & KMOD_ALT) || k == SDLK_LALT || k == SDLK_RALT || k == SDLK_F10;
            post_message(w, alt ? Msg::SysKeyDown : Msg::KeyDown, uintptr_t(k), 0);
            break;
        }
        case SDL_MOUSEMOTION:
            if (input_for_host(e.motion.windowID)) break;
            post_message(target(e.motion.windowID), Msg::MouseMove, 0, pack_xy(e.motion.x, e.motion.y));
            break;
        case SDL_MOUSEBUTTONDOWN: {
            if (input_for_host(e.button.windowID)) break;
            Msg m = e.button.button == SDL_BUTTON_LEFT    ? Msg::LeftButtonDown
                    : e.button.button == SDL_BUTTON_RIGHT ? Msg::RightButtonDown
                                                          : Msg::MiddleButtonDown;
            post_message(target(e.button.windowID), m, 0, pack_xy(e.button.x, e.button.y));
            break;
        }
        case SDL_WINDOWEVENT: {
            Window* w = target(e.window.windowID);
            switch (e.window.event) {
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                if (w && w->embedded) break;
                post_message(w, Msg::ActivateApp, 1);
                post_message(w, Msg::Activate, 1);
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                if (w && w->embedded) break;
                post_message(w, Msg::Activate, 0);
                post_message(w, Msg::ActivateApp, 0);
                break;
            case SDL_WINDOWEVENT_EXPOSED:
                if (w) mark_dirty(w, 0, 0, w->width, w->height);    // all of it is shown again
                if (w) invalidate_window(w, false);
                break;
            case SDL_WINDOWEVENT_CLOSE:
                post_message(w, Msg::Close);
                break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                if (w && (e.window.data1 != w->width || e.window.data2 != w->height) &&
                    e.window.data1 > 0 && e.window.data2 > 0) {
                    w->width = e.window.data1;
                    w->height = e.window.data2;
                    w->screen.assign(size_t(w->width) * size_t(w->height), 0);
                    mark_dirty(w, 0, 0, w->width, w->height);
                    if (static_cast<NativeWindow*>(w->native)->foreign) {
                        embed_w_ = w->width;
                        embed_h_ = w->height;
                    }
                    post_message(w, Msg::Size, 0, pack_xy(w->width, w->height));
                }
                break;
            }
            break;
        }
        default:
            break;
        }
    }

    std::map<Uint32, Window*> by_id_;
    std::map<uintptr_t, SdlTimer> timers_;
    uintptr_t serial_ = 0;
    SDL_Window* foreign_ = nullptr;      // the embedding window until the first window takes it
    SDL_Window* wakeup_ = nullptr;       // receives SDL's wake-up events when embedded
    bool hosted_ = false;                // a window of the run shows in the host's
    int embed_w_ = 0, embed_h_ = 0;
    PixelExpander expander_;
};

}  // namespace

std::unique_ptr<Driver> desktop::make_driver() { return std::make_unique<SdlDriver>(); }

}  // namespace kmx::plat
