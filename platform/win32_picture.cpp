// win32_picture.cpp -- the picture window on Windows: a plain window that
// paints the core's picture (filled rectangles, then sunken frames with
// their labels) and runs the job from a one-shot timer in its own loop.
#include <windows.h>

#include "io/system.h"
#include "platform/desktop.h"

namespace kmx::plat {

namespace {

constexpr wchar_t kPictureClass[] = L"KalmiraxPicture";
constexpr UINT_PTR kJobTimer = 1;

// Lives on run_picture_window's stack and reaches picture_proc through the window's user data, so
// it must outlast the window. result stays -1 if the window closes before the job has started.
struct Run {
    PictureWindow* window;
    const PictureJob* job;
    int result = -1;
    bool started = false;
};

void paint(HWND hwnd, const PictureWindow* w) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT all;
    GetClientRect(hwnd, &all);
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    for (const PictureFill& f : w->picture.fills) {
        HBRUSH b = CreateSolidBrush(RGB(f.r, f.g, f.b));
        // FillRect leaves out the right and bottom edges: x0 = 0, x1 = 10 paints columns 0 to 9.
        // Later fills cover earlier ones.
        RECT r{f.x0, f.y0, f.x1, f.y1};
        FillRect(dc, &r, b);
        DeleteObject(b);
    }
    // A negative height asks for characters 14 pixels high, not counting the internal leading.
    HFONT font = CreateFontW(-14, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"MS Shell Dlg");
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    for (const PictureFrame& f : w->picture.frames) {
        RECT r{f.x, f.y, f.x + f.w, f.y + f.h};
        DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT);
        const std::wstring label = io::widen(f.label);
        TextOutW(dc, f.label_x, f.label_y, label.c_str(), int(label.size()));
    }
    // The font must be out of the DC before it is deleted.
    SelectObject(dc, old);
    DeleteObject(font);
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK picture_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Null until WM_CREATE has stored it; some messages arrive before that, hence the checks on
    // run below.
    auto* run = reinterpret_cast<Run*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (msg) {
    case WM_CREATE:
        SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                          LONG_PTR(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
        return 0;
    // Claims the erasing is done, since paint() fills the whole client area itself.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT:
        if (run) paint(hwnd, run->window);
        else ValidateRect(hwnd, nullptr);
        return 0;
    case WM_TIMER:
        if (wp == kJobTimer && run && !run->started) {
            // A window timer repeats until killed. Killing it and setting started before the call
            // keeps the job from starting twice if it dispatches messages itself.
            KillTimer(hwnd, kJobTimer);
            run->started = true;
            run->result = (*run->job)(run->window);
            // Sends WM_DESTROY at once, whose quit message ends the loop in run_picture_window.
            DestroyWindow(hwnd);
        }
        return 0;
    case WM_CLOSE:
        // The job owns the window while it runs; before it, closing ends it.
        if (run && !run->started) DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

}  // namespace

int desktop::run_picture_window(PictureWindow* w, unsigned delay_ms, const PictureJob& job) {
    HINSTANCE inst = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = picture_proc;
    wc.hInstance = inst;
    wc.hIcon = LoadIconW(inst, L"setup");
    if (!wc.hIcon) wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kPictureClass;
    RegisterClassExW(&wc);
    Run run{w, &job};
    const DWORD style = WS_OVERLAPPEDWINDOW;
    // width and height are the client area's; the window is made larger by its borders and title
    // bar.
    RECT r{0, 0, w->width, w->height};
    AdjustWindowRectEx(&r, style, FALSE, 0);
    HWND hwnd = CreateWindowExW(0, kPictureClass, io::widen(w->title).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                                r.right - r.left, r.bottom - r.top, nullptr, nullptr, inst, &run);
    if (!hwnd) return -1;
    w->native = hwnd;
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    SetTimer(hwnd, kJobTimer, delay_ms ? delay_ms : 1, nullptr);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    w->native = nullptr;
    return run.result;
}

// Call it only while w->native is a live window: InvalidateRect with a null handle repaints every
// window.
void desktop::picture_changed(PictureWindow* w, bool now) {
    HWND hwnd = static_cast<HWND>(w->native);
    InvalidateRect(hwnd, nullptr, FALSE);
    // Sends WM_PAINT straight to picture_proc, so the change shows even while the job keeps the
    // loop from running. Without now it waits until messages are next dispatched.
    if (now) UpdateWindow(hwnd);
}

}  // namespace kmx::plat
