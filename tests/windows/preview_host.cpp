// preview_host.exe -- stands in for the desktop's screen-saver settings in
// the Windows GUI test: makes a window of 320 x 240, starts
//   PROGRAM /p HWND
// (the launcher or kalmirax.exe), and checks that a window of the saver
// appears inside it filling its client area; then destroys its window and
// checks that the saver ends with it.
//   preview_host PROGRAM SCREENSHOT_DELAY_MS
// Prints what it saw; exit status 0 when all of it held.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

LRESULT CALLBACK proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

void pump(DWORD ms) {
    const DWORD end = GetTickCount() + ms;
    while (GetTickCount() < end) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(20);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: preview_host PROGRAM DELAY_MS\n");
        return 2;
    }
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    wc.lpszClassName = L"PreviewHost";
    RegisterClassW(&wc);
    RECT r{0, 0, 320, 240};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    HWND host = CreateWindowW(L"PreviewHost", L"Preview host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 40, 40,
                              r.right - r.left, r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
    pump(300);
    std::wstring line = L"\"" + std::wstring(argv[1]) + L"\" /p " + std::to_wstring(uintptr_t(host));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(argv[1], line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::printf("cannot start the saver (error %lu)\n", GetLastError());
        return 1;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    HWND child = nullptr;
    for (int i = 0; i < 150 && !child; i++) {
        pump(100);
        child = FindWindowExW(host, nullptr, L"KalmiraxWindow", nullptr);
    }
    if (!child) {
        std::printf("no saver window inside the host\n");
        return 1;
    }
    RECT cr{}, hr{};
    GetClientRect(child, &cr);
    GetClientRect(host, &hr);
    std::printf("saver window inside the host: %ldx%ld of %ldx%ld\n", cr.right, cr.bottom, hr.right, hr.bottom);
    const bool fills = cr.right == hr.right && cr.bottom == hr.bottom;
    DWORD pid = 0;
    GetWindowThreadProcessId(child, &pid);
    HANDLE saver = OpenProcess(SYNCHRONIZE, FALSE, pid);
    pump(DWORD(_wtoi(argv[2])));
    std::printf("the saver window is %s\n", IsWindowVisible(child) ? "visible" : "hidden");
    std::printf("ready for the screenshot\n");
    std::fflush(stdout);
    pump(1500);
    DestroyWindow(host);
    const DWORD waited = saver ? WaitForSingleObject(saver, 15000) : WAIT_FAILED;
    std::printf(waited == WAIT_OBJECT_0 ? "the saver ended with the host\n" : "the saver did not end\n");
    return fills && waited == WAIT_OBJECT_0 ? 0 : 1;
}
