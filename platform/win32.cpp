// win32.cpp -- the desktop backend on the Win32 API.
//
// Pixels: each window keeps its screen as palette indices (core.cpp); a
// present hands the changed rows to GDI as an 8-bit device-independent
// bitmap whose colour table is the emulated system palette, 1:1 for a window
// of our own and scaled down (StretchDIBits) for a window we were given to
// draw in. The display may have any depth: to the program it is a
// 256-colour palette display, as under SDL.
//
// Time: window timers are SetTimer timers of the native window; WM_TIMER
// marks the coalesced tick, so the one UI thread does everything and the
// loop sleeps in WaitMessage between messages.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "io/system.h"
#include "platform/backend.h"
#include "platform/desktop.h"
#include "platform/internal.h"
#include "platform/win32.h"

namespace kmx::plat {

bool spawn_real(const std::string& program, const std::vector<std::string>& argv);

namespace {

constexpr wchar_t kNativeClass[] = L"KalmiraxWindow";


struct NativeWindow {
    HWND hwnd = nullptr;
    HWND parent = nullptr;              // a window we were given to draw in
    bool child = false;                 // drawn inside parent: no input of its own
};

class Win32Driver;
Win32Driver* g_driver = nullptr;

LRESULT CALLBACK native_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

class Win32Driver final : public DesktopDriver {
public:
    bool open() override {
        HINSTANCE inst = GetModuleHandleW(nullptr);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = native_proc;
        wc.hInstance = inst;
        wc.hIcon = LoadIconW(inst, L"KALMIRAX");
        if (!wc.hIcon) wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = nullptr;     // never erased by the system
        wc.lpszClassName = kNativeClass;
        if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            std::fprintf(stderr, "kalmirax: cannot register the window class (error %lu)\n", GetLastError());
            return false;
        }
        // A preview whose window is already gone has nothing to draw in.
        if (host_window() && !IsWindow(reinterpret_cast<HWND>(uintptr_t(host_window())))) {
            std::fprintf(stderr, "kalmirax: no window %lu to draw in\n", host_window());
            return false;
        }
        QueryPerformanceFrequency(&freq_);
        QueryPerformanceCounter(&start_);
        g_driver = this;
        return true;
    }

    void close() override {
        for (auto& [hwnd, w] : by_hwnd_)
            if (hwnd) KillTimer(hwnd, 0);
        by_hwnd_.clear();
        timers_.clear();
        while (ShowCursor(TRUE) < 0) {
        }
        g_driver = nullptr;
    }

    uint32_t ticks() override {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return uint32_t((now.QuadPart - start_.QuadPart) * 1000 / freq_.QuadPart);
    }

    DisplayInfo display() override { return {true, 8, 1, true}; }

    // A preview plays the whole screen's picture, shown shrunk in its
    // window: the placement and sizes of the playlist stay as on the screen.
    void screen_size(int* w, int* h) override {
        *w = GetSystemMetrics(SM_CXSCREEN);
        *h = GetSystemMetrics(SM_CYSCREEN);
        if (*w <= 0 || *h <= 0) *w = 640, *h = 480;
    }

    bool create_native(Window* w) override {
        auto* n = new NativeWindow;
        HINSTANCE inst = GetModuleHandleW(nullptr);
        if (HWND p = embed_parent(); p && !embedded_taken_) {
            // A preview: a child filling the given window's client area.
            embedded_taken_ = true;
            RECT r{};
            GetClientRect(p, &r);
            w->x = w->y = 0;
            n->parent = p;
            n->child = true;
            n->hwnd = CreateWindowExW(0, kNativeClass, io::widen(w->title).c_str(), WS_CHILD | WS_DISABLED, 0, 0,
                                      std::max<int>(1, r.right - r.left), std::max<int>(1, r.bottom - r.top), p,
                                      nullptr, inst, nullptr);
        } else {
            // The saver covers the primary monitor, above every other window.
            n->hwnd = CreateWindowExW(WS_EX_TOPMOST | WS_EX_APPWINDOW, kNativeClass, io::widen(w->title).c_str(),
                                      WS_POPUP, w->x, w->y, w->width, w->height, nullptr, nullptr, inst,
                                      nullptr);
        }
        if (!n->hwnd) {
            std::fprintf(stderr, "kalmirax: cannot create a window (error %lu)\n", GetLastError());
            delete n;
            return false;
        }
        w->screen.assign(size_t(w->width) * size_t(w->height), 0);
        w->native = n;
        by_hwnd_[n->hwnd] = w;
        return true;
    }

    void destroy_native(Window* w) override {
        auto* n = static_cast<NativeWindow*>(w->native);
        if (!n) return;
        for (auto it = timers_.begin(); it != timers_.end();)
            if (it->second.window == w) {
                KillTimer(n->hwnd, it->first);
                it = timers_.erase(it);
            } else {
                ++it;
            }
        by_hwnd_.erase(n->hwnd);
        if (IsWindow(n->hwnd)) DestroyWindow(n->hwnd);
        delete n;
        w->native = nullptr;
    }

    void show_native(Window* w) override {
        auto* n = static_cast<NativeWindow*>(w->native);
        if (!n) return;
        ShowWindow(n->hwnd, SW_SHOW);
        if (!n->child) {
            SetForegroundWindow(n->hwnd);
            SetFocus(n->hwnd);
        }
        UpdateWindow(n->hwnd);
    }

    void present_native(Window* w, const Colour pal[kPaletteSize], bool palette_changed) override {
        for (int i = 0; i < kPaletteSize; i++) palette_[i] = pal[i];
        auto* n = static_cast<NativeWindow*>(w->native);
        if (!n || !IsWindow(n->hwnd)) return;
        HDC dc = GetDC(n->hwnd);
        if (!dc) return;
        if (palette_changed) {
            blit(w, n, dc, 0, 0, w->width, w->height);
        } else {
            blit(w, n, dc, w->dirty_x0, w->dirty_y0, w->dirty_x1, w->dirty_y1);
        }
        ReleaseDC(n->hwnd, dc);
    }

    // The window's screen rows [y0, y1), columns [x0, x1), through a DIB
    // whose colour table is the system palette; top row first (a top-down
    // DIB: the screen block is kept top row first).
    void blit(Window* w, NativeWindow* n, HDC dc, int x0, int y0, int x1, int y1) {
        if (x1 <= x0 || y1 <= y0 || w->screen.empty()) return;
        struct {
            BITMAPINFOHEADER h;
            RGBQUAD colours[256];
        } bi{};
        bi.h.biSize = sizeof(BITMAPINFOHEADER);
        bi.h.biWidth = w->width;
        bi.h.biHeight = -w->height;
        bi.h.biPlanes = 1;
        bi.h.biBitCount = 8;
        bi.h.biCompression = BI_RGB;
        bi.h.biClrUsed = 256;
        for (int i = 0; i < 256; i++)
            bi.colours[i] = {palette_[i].blue, palette_[i].green, palette_[i].red, 0};
        // DIB rows are DWORD-aligned: copy when the width is not a multiple of 4.
        const int stride = (w->width + 3) & ~3;
        const uint8_t* bits = w->screen.data();
        if (stride != w->width) {
            rowbuf_.assign(size_t(stride) * size_t(w->height), 0);
            for (int y = 0; y < w->height; y++)
                std::copy_n(w->screen.data() + size_t(y) * w->width, w->width, rowbuf_.data() + size_t(y) * stride);
            bits = rowbuf_.data();
        }
        RECT cr{};
        GetClientRect(n->hwnd, &cr);
        const int cw = cr.right - cr.left, ch = cr.bottom - cr.top;
        if (cw == w->width && ch == w->height) {
            // SetDIBitsToDevice counts source rows from the bottom of the bitmap.
            SetDIBitsToDevice(dc, x0, y0, DWORD(x1 - x0), DWORD(y1 - y0), x0, w->height - y1, 0,
                              UINT(w->height), bits, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS);
        } else {
            SetStretchBltMode(dc, COLORONCOLOR);
            StretchDIBits(dc, 0, 0, cw, ch, 0, 0, w->width, w->height, bits, reinterpret_cast<BITMAPINFO*>(&bi),
                          DIB_RGB_COLORS, SRCCOPY);
        }
    }

    void paint(Window* w) {
        auto* n = static_cast<NativeWindow*>(w->native);
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(n->hwnd, &ps);
        blit(w, n, dc, 0, 0, w->width, w->height);
        EndPaint(n->hwnd, &ps);
    }

    void cursor_visible(bool visible) override {
        if (visible) {
            while (ShowCursor(TRUE) < 0) {
            }
        } else {
            while (ShowCursor(FALSE) >= 0) {
            }
        }
    }

    BoxAnswer box(Window* owner, const std::string& text, const std::string& caption, BoxButtons buttons,
                  BoxIcon icon) override {
        auto* n = owner ? static_cast<NativeWindow*>(owner->native) : nullptr;
        return win32_message_box(n ? n->hwnd : nullptr, text, caption, buttons, icon);
    }

    bool spawn(const std::string& program, const std::vector<std::string>& argv) override {
        return spawn_real(program, argv);
    }

    void timer_started(Window* w, unsigned id, unsigned interval_ms) override {
        auto* n = static_cast<NativeWindow*>(w->native);
        if (!n) return;
        const UINT_PTR serial = ++serial_;
        if (SetTimer(n->hwnd, serial, interval_ms, nullptr)) timers_[serial] = {w, id};
    }

    void timer_stopped(Window* w, unsigned id) override {
        auto* n = static_cast<NativeWindow*>(w->native);
        for (auto it = timers_.begin(); it != timers_.end(); ++it)
            if (it->second.window == w && it->second.id == id) {
                if (n) KillTimer(n->hwnd, it->first);
                timers_.erase(it);
                return;
            }
    }

    void collect(bool wait) override {
        MSG m;
        if (wait && !PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE)) {
            // A preview also ends when its window goes away without telling
            // us (the parent belongs to another process): look twice a second.
            if (embedded_) MsgWaitForMultipleObjects(0, nullptr, FALSE, 500, QS_ALLINPUT);
            else WaitMessage();
        }
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) {
                if (Window* w = main_window()) post_message(w, Msg::Close);
                continue;
            }
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        if (embedded_)
            for (auto& [hwnd, w] : by_hwnd_) {
                auto* n = static_cast<NativeWindow*>(w->native);
                if (!n || !n->child || w->destroying) continue;
                if (!IsWindow(n->parent)) {
                    post_message(w, Msg::Close);
                    continue;
                }
                // The preview pane may change its size: the child follows.
                RECT pr{}, cr{};
                GetClientRect(n->parent, &pr);
                GetClientRect(n->hwnd, &cr);
                if (pr.right != cr.right || pr.bottom != cr.bottom)
                    MoveWindow(n->hwnd, 0, 0, pr.right, pr.bottom, TRUE);
            }
    }


    LRESULT handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        auto it = by_hwnd_.find(hwnd);
        Window* w = it == by_hwnd_.end() ? nullptr : it->second;
        if (!w) return DefWindowProcW(hwnd, msg, wp, lp);
        auto* n = static_cast<NativeWindow*>(w->native);
        const bool input = n && !n->child;      // a preview takes no input
        switch (msg) {
        case WM_ERASEBKGND: return 1;
        case WM_PAINT:
            paint(w);
            return 0;
        case WM_TIMER:
            if (auto t = timers_.find(UINT_PTR(wp)); t != timers_.end()) timer_fired(t->second.window, t->second.id);
            return 0;
        case WM_CLOSE: post_message(w, Msg::Close); return 0;
        case WM_DESTROY:
            // Our own DestroyWindow comes from destroy_native; any other
            // (the parent of a preview going away) ends the window too.
            if (!w->destroying) post_message(w, Msg::Close);
            by_hwnd_.erase(hwnd);
            if (n) n->hwnd = nullptr;
            return 0;
        case WM_KEYDOWN:
            if (input) post_message(w, Msg::KeyDown, wp, 0);
            return 0;
        case WM_SYSKEYDOWN:
            if (input) post_message(w, Msg::SysKeyDown, wp, 0);
            return 0;
        case WM_MOUSEMOVE:
            if (input) post_message(w, Msg::MouseMove, 0, pack_xy(short(LOWORD(lp)), short(HIWORD(lp))));
            return 0;
        case WM_LBUTTONDOWN:
            if (input) post_message(w, Msg::LeftButtonDown, 0, pack_xy(short(LOWORD(lp)), short(HIWORD(lp))));
            return 0;
        case WM_RBUTTONDOWN:
            if (input) post_message(w, Msg::RightButtonDown, 0, pack_xy(short(LOWORD(lp)), short(HIWORD(lp))));
            return 0;
        case WM_MBUTTONDOWN:
            if (input) post_message(w, Msg::MiddleButtonDown, 0, pack_xy(short(LOWORD(lp)), short(HIWORD(lp))));
            return 0;
        case WM_ACTIVATE:
            if (input) post_message(w, Msg::Activate, LOWORD(wp) != WA_INACTIVE ? 1 : 0);
            return 0;
        case WM_ACTIVATEAPP:
            if (input) post_message(w, Msg::ActivateApp, wp ? 1 : 0);
            return 0;
        case WM_SYSCOMMAND:
            // While the saver runs the desktop's request to start one is refused.
            if ((wp & 0xFFF0) == kSysCommandScreenSave) {
                post_message(w, Msg::SysCommand, wp & 0xFFF0);
                return 0;
            }
            break;
        case WM_SETCURSOR:
            if (input && LOWORD(lp) == HTCLIENT && cursor_count() < 0) {
                SetCursor(nullptr);
                return TRUE;
            }
            break;
        case WM_SIZE:
            if (n && n->child && wp != SIZE_MINIMIZED) {
                const int cw = LOWORD(lp), ch = HIWORD(lp);
                if (cw > 0 && ch > 0) InvalidateRect(hwnd, nullptr, FALSE);
            }
            return 0;
        default: break;
        }
        return DefWindowProcW(hwnd, msg, wp, lp);
    }

    HWND embed_parent() {
        HWND p = reinterpret_cast<HWND>(uintptr_t(host_window()));
        if (p && IsWindow(p)) {
            embedded_ = true;
            return p;
        }
        return nullptr;
    }

private:
    struct TimerRec {
        Window* window;
        unsigned id;
    };
    LARGE_INTEGER freq_{}, start_{};
    std::map<HWND, Window*> by_hwnd_;
    std::map<UINT_PTR, TimerRec> timers_;
    UINT_PTR serial_ = 0;
    Colour palette_[kPaletteSize] = {};
    std::vector<uint8_t> rowbuf_;
    bool embedded_ = false, embedded_taken_ = false;
};

LRESULT CALLBACK native_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (!g_driver) return DefWindowProcW(hwnd, msg, wp, lp);
    return g_driver->handle(hwnd, msg, wp, lp);
}

}  // namespace

std::unique_ptr<Driver> desktop::make_driver() { return std::make_unique<Win32Driver>(); }


}  // namespace kmx::plat
