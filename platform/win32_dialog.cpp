// win32_dialog.cpp -- the dialogs as real Win32 dialogs.
//
// Each template becomes an in-memory dialog template run by
// DialogBoxIndirectParamW; the dialog manager gives Tab, the arrow keys in a
// radio group, Escape (Command 2) and Enter (the focused button, else the
// default one) their usual meaning. The layout is in pixels: at
// WM_INITDIALOG every control is put at its template rectangle and the
// client area is made the template's size. The core (dialog.cpp) keeps the
// state; check boxes and radios are the plain kinds, so a click changes
// them only through the core, and the view copies the state back. A
// preview pane is an owner-drawn static the dialog paints from the core's
// last frame; a control's timer is a window timer of the dialog whose id is
// the control's index + 1, so it also fires while a dialog it opened runs.
#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "io/system.h"
#include "platform/dialog.h"
#include "platform/desktop.h"
#include "platform/dialog_internal.h"
#include "platform/win32.h"

namespace kmx::plat {

namespace {

uintptr_t g_owner = 0;                  // the desktop window top-level dialogs belong to

class Win32View;

// Words of an in-memory DLGTEMPLATE, each item DWORD-aligned.
class TemplateWords {
public:
    void word(WORD w) { v_.push_back(w); }
    void dword(DWORD d) {
        word(LOWORD(d));
        word(HIWORD(d));
    }
    void text(const std::wstring& s) {
        for (wchar_t c : s) word(WORD(c));
        word(0);
    }
    void align() {
        if (v_.size() % 2) word(0);
    }
    const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(v_.data()); }

private:
    std::vector<WORD> v_;
};

WORD class_atom(ControlType t) {
    switch (t) {
    case ControlType::Edit: return 0x0081;
    case ControlType::ListBox: return 0x0083;
    case ControlType::Label:
    case ControlType::Preview: return 0x0082;
    default: return 0x0080;             // buttons, radios, check boxes, group frames
    }
}

DWORD control_style(const ControlTemplate& c, bool first_of_group) {
    DWORD s = WS_CHILD | WS_VISIBLE;
    if (c.style & kDisabled) s |= WS_DISABLED;
    switch (c.type) {
    case ControlType::Button: s |= WS_TABSTOP | ((c.style & kDefault) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON); break;
    case ControlType::Edit: s |= WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL; break;
    case ControlType::ListBox: s |= WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT; break;
    case ControlType::Radio: s |= BS_RADIOBUTTON | (first_of_group ? WS_GROUP | WS_TABSTOP : 0); break;
    case ControlType::CheckBox: s |= BS_CHECKBOX | WS_TABSTOP; break;
    case ControlType::Label: s |= (c.style & kAlignRight) ? SS_RIGHT : SS_LEFT; break;
    case ControlType::Frame: s |= BS_GROUPBOX; break;
    // Drawn by the dialog at WM_DRAWITEM; without SS_NOTIFY it takes no clicks.
    case ControlType::Preview: s |= SS_OWNERDRAW; break;
    }
    // A control that is not a radio ends the radio group before it.
    if (c.type != ControlType::Radio) s |= WS_GROUP;
    return s;
}

WORD native_id(int id) { return id < 0 ? WORD(0xFFFF) : WORD(id); }

class Win32View final : public DialogView {
public:
    explicit Win32View(Dialog* d) : d_(d) {}

    void update(int index) override {
        if (!hwnd_ || index < 0 || size_t(index) >= d_->controls.size()) return;
        const ControlState& c = d_->controls[size_t(index)];
        HWND h = item(index);
        if (!h) return;
        syncing_++;
        switch (c.t.type) {
        case ControlType::ListBox: {
            SendMessageW(h, WM_SETREDRAW, FALSE, 0);
            SendMessageW(h, LB_RESETCONTENT, 0, 0);
            for (const std::string& r : c.rows) SendMessageW(h, LB_ADDSTRING, 0, LPARAM(io::widen(r).c_str()));
            SendMessageW(h, LB_SETCURSEL, WPARAM(c.selection), 0);
            SendMessageW(h, WM_SETREDRAW, c.redraw ? TRUE : FALSE, 0);
            if (c.redraw) InvalidateRect(h, nullptr, TRUE);
            break;
        }
        case ControlType::Radio:
        case ControlType::CheckBox:
            SendMessageW(h, BM_SETCHECK, c.checked ? BST_CHECKED : BST_UNCHECKED, 0);
            set_text(h, c.text);
            break;
        case ControlType::Preview: InvalidateRect(h, nullptr, FALSE); break;
        default: set_text(h, c.text); break;
        }
        if (bool(IsWindowEnabled(h)) != c.enabled) EnableWindow(h, c.enabled);
        syncing_--;
    }

    void timer_changed(int index) override {
        // Before WM_INITDIALOG there is no window yet: start_timers() runs them there.
        if (!hwnd_ || index < 0 || size_t(index) >= d_->controls.size()) return;
        KillTimer(hwnd_, UINT_PTR(index) + 1);
        const unsigned ms = d_->controls[size_t(index)].timer_ms;
        if (ms) SetTimer(hwnd_, UINT_PTR(index) + 1, ms, nullptr);
    }

    void caption_changed() override {
        if (hwnd_) SetWindowTextW(hwnd_, io::widen(d_->caption).c_str());
    }

    void repaint() override {
        if (hwnd_) InvalidateRect(hwnd_, nullptr, TRUE);
    }

    HWND hwnd() const { return hwnd_; }

    int run(HWND owner) {
        TemplateWords t;
        const DialogTemplate& dt = d_->tmpl;
        t.dword(DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU);
        t.dword(0);
        t.word(WORD(dt.controls.size()));
        // Dialog units here; WM_INITDIALOG puts everything at its pixels.
        t.word(0), t.word(0), t.word(WORD(dt.width / 2)), t.word(WORD(dt.height / 2));
        t.word(0);                      // no menu
        t.word(0);                      // the dialog class
        t.text(io::widen(d_->caption));
        t.word(8);
        t.text(L"MS Shell Dlg");
        int last_group = -1;
        ControlType last_type = ControlType::Label;
        for (size_t i = 0; i < dt.controls.size(); i++) {
            const ControlTemplate& c = dt.controls[i];
            const bool first = c.type == ControlType::Radio &&
                               (last_type != ControlType::Radio || c.radio_group != last_group);
            last_type = c.type;
            last_group = c.radio_group;
            t.align();
            t.dword(control_style(c, first));
            t.dword(c.type == ControlType::Preview ? WS_EX_CLIENTEDGE : 0);
            t.word(WORD(c.x / 2)), t.word(WORD(c.y / 2)), t.word(WORD(c.w / 2)), t.word(WORD(c.h / 2));
            t.word(native_id(c.id));
            t.word(0xFFFF);
            t.word(class_atom(c.type));
            t.text(io::widen(c.text));
            t.word(0);
        }
        t.align();
        const INT_PTR r = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), t.get(), owner, proc, LPARAM(this));
        hwnd_ = nullptr;
        return int(r);
    }

private:
    HWND item(int index) const {
        // Controls are found by their place: ids may repeat (-1) or be absent.
        HWND h = GetWindow(hwnd_, GW_CHILD);
        for (int i = 0; h && i < index; i++) h = GetWindow(h, GW_HWNDNEXT);
        return h;
    }

    int index_of(HWND h) const {
        int i = 0;
        for (HWND c = GetWindow(hwnd_, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT), i++)
            if (c == h) return i;
        return -1;
    }

    void set_text(HWND h, const std::string& s) {
        const std::wstring w = io::widen(s);
        wchar_t cur[1024];
        const int n = GetWindowTextW(h, cur, 1024);
        if (n < 1023 && w == std::wstring(cur, size_t(n))) return;
        SetWindowTextW(h, w.c_str());
    }

    void layout() {
        HFONT font = reinterpret_cast<HFONT>(SendMessageW(hwnd_, WM_GETFONT, 0, 0));
        for (size_t i = 0; i < d_->controls.size(); i++) {
            const ControlTemplate& c = d_->controls[i].t;
            HWND h = item(int(i));
            if (!h) continue;
            SetWindowPos(h, nullptr, c.x, c.y, c.w, c.h, SWP_NOZORDER | SWP_NOACTIVATE);
            if (font) SendMessageW(h, WM_SETFONT, WPARAM(font), FALSE);
            if (c.type == ControlType::Edit && c.max_length) SendMessageW(h, EM_LIMITTEXT, c.max_length, 0);
        }
        RECT r{0, 0, d_->tmpl.width, d_->tmpl.height};
        AdjustWindowRectEx(&r, DWORD(GetWindowLongW(hwnd_, GWL_STYLE)), FALSE,
                           DWORD(GetWindowLongW(hwnd_, GWL_EXSTYLE)));
        const int ww = r.right - r.left, wh = r.bottom - r.top;
        // Centred over the owner (or the screen).
        RECT o{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        if (HWND owner = GetWindow(hwnd_, GW_OWNER); owner && IsWindowVisible(owner)) GetWindowRect(owner, &o);
        SetWindowPos(hwnd_, nullptr, o.left + (o.right - o.left - ww) / 2, o.top + (o.bottom - o.top - wh) / 2, ww,
                     wh, SWP_NOZORDER);
    }

    void start_timers() {
        for (size_t i = 0; i < d_->controls.size(); i++)
            if (d_->controls[i].timer_ms) timer_changed(int(i));
    }

    // A preview pane: its last frame centred on black, cut to the pane.
    void draw_preview(const DRAWITEMSTRUCT& di) {
        const int index = index_of(di.hwndItem);
        if (index < 0) return;
        const ControlState& c = d_->controls[size_t(index)];
        const RECT& r = di.rcItem;
        HDC dc = di.hDC;
        const int saved = SaveDC(dc);
        IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
        const int fw = c.frame_w, fh = c.frame_h;
        if (fw > 0 && fh > 0 && c.frame_rgb.size() >= size_t(fw) * size_t(fh) * 3) {
            // A 24-bit DIB is BGR, each row padded to 4 bytes; negative height = top row first.
            const size_t stride = (size_t(fw) * 3 + 3) & ~size_t(3);
            dib_.assign(stride * size_t(fh), 0);
            for (int y = 0; y < fh; y++) {
                const uint8_t* s = c.frame_rgb.data() + size_t(y) * size_t(fw) * 3;
                uint8_t* o = dib_.data() + size_t(y) * stride;
                for (int x = 0; x < fw; x++, s += 3, o += 3) o[0] = s[2], o[1] = s[1], o[2] = s[0];
            }
            BITMAPINFO bi{};
            bi.bmiHeader.biSize = sizeof bi.bmiHeader;
            bi.bmiHeader.biWidth = fw;
            bi.bmiHeader.biHeight = -fh;
            bi.bmiHeader.biPlanes = 1;
            bi.bmiHeader.biBitCount = 24;
            bi.bmiHeader.biCompression = BI_RGB;
            const int x0 = r.left + (r.right - r.left - fw) / 2, y0 = r.top + (r.bottom - r.top - fh) / 2;
            SetDIBitsToDevice(dc, x0, y0, DWORD(fw), DWORD(fh), 0, 0, 0, UINT(fh), dib_.data(), &bi,
                              DIB_RGB_COLORS);
            // Only the black around the picture is filled, so a new frame does not flicker.
            ExcludeClipRect(dc, x0, y0, x0 + fw, y0 + fh);
        }
        FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        RestoreDC(dc, saved);
    }

    void after_user() {
        if (d_->ended && hwnd_) EndDialog(hwnd_, d_->code);
    }

    INT_PTR command(WORD id, WORD code, HWND ctl) {
        if (syncing_) return TRUE;
        if (!ctl) {
            // Escape and the close button; Enter where no button is the default.
            if (id == IDCANCEL) user_cancel(d_);
            else if (id == IDOK) user_default(d_);
            after_user();
            return TRUE;
        }
        const int index = index_of(ctl);
        if (index < 0) return FALSE;
        const ControlState& c = d_->controls[size_t(index)];
        switch (c.t.type) {
        case ControlType::Button:
        case ControlType::Radio:
        case ControlType::CheckBox:
            if (code == BN_CLICKED) user_click(d_, index);
            break;
        case ControlType::Edit:
            if (code == EN_CHANGE) {
                const int n = GetWindowTextLengthW(ctl);
                std::wstring w(size_t(n) + 1, L'\0');
                GetWindowTextW(ctl, w.data(), n + 1);
                w.resize(size_t(n));
                user_text(d_, index, io::narrow(w));
            }
            break;
        case ControlType::ListBox:
            if (code == LBN_SELCHANGE) user_select(d_, index, int(SendMessageW(ctl, LB_GETCURSEL, 0, 0)));
            break;
        default: break;
        }
        after_user();
        return TRUE;
    }

    static INT_PTR CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        auto* v = reinterpret_cast<Win32View*>(GetWindowLongPtrW(hwnd, DWLP_USER));
        switch (msg) {
        case WM_INITDIALOG:
            v = reinterpret_cast<Win32View*>(lp);
            SetWindowLongPtrW(hwnd, DWLP_USER, LONG_PTR(v));
            v->hwnd_ = hwnd;
            v->layout();
            for (size_t i = 0; i < v->d_->controls.size(); i++) v->update(int(i));
            v->caption_changed();
            v->start_timers();
            if (v->d_->ended) EndDialog(hwnd, v->d_->code);
            return TRUE;
        case WM_COMMAND:
            if (!v) return FALSE;
            return v->command(LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp));
        case WM_TIMER:
            // Timer ids are the control's index + 1 (0 is no id to SetTimer).
            if (!v || wp == 0) return FALSE;
            user_timer(v->d_, int(wp - 1));
            v->after_user();
            return TRUE;
        case WM_DRAWITEM: {
            const auto* di = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
            if (!v || !di || di->CtlType != ODT_STATIC) return FALSE;
            v->draw_preview(*di);
            return TRUE;
        }
        case WM_CLOSE:
            if (!v) return FALSE;
            user_cancel(v->d_);
            v->after_user();
            return TRUE;
        default: return FALSE;
        }
    }

    Dialog* d_;
    HWND hwnd_ = nullptr;
    int syncing_ = 0;
    std::vector<uint8_t> dib_;          // the pane's frame as the DIB's rows
};

}  // namespace

void set_dialog_owner(uintptr_t native_window) { g_owner = native_window; }

bool desktop::toolkit_available() { return true; }

std::unique_ptr<DialogView> desktop::make_dialog_view(Dialog* d) { return std::make_unique<Win32View>(d); }

void desktop::run_dialog_loop(Dialog* d) {
    auto* v = static_cast<Win32View*>(d->view.get());
    HWND owner = nullptr;
    if (d->owner && d->owner->view) owner = static_cast<Win32View*>(d->owner->view.get())->hwnd();
    if (!owner && g_owner && IsWindow(reinterpret_cast<HWND>(g_owner))) owner = reinterpret_cast<HWND>(g_owner);
    if (v->run(owner) < 0 && !d->ended) {
        std::fprintf(stderr, "kalmirax: cannot show the dialog \"%s\" (error %lu)\n", d->caption.c_str(),
                     GetLastError());
        d->ended = true;
        d->code = -1;
    }
}

bool desktop::open_file(Dialog* owner, const FileFilter& filter, unsigned options, std::string* path) {
    std::wstring f = io::widen(filter.description);
    f += L'\0';
    f += io::widen(filter.pattern);
    f += L'\0';
    f += L'\0';
    std::vector<wchar_t> buf(32768, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    if (owner && owner->view) ofn.hwndOwner = static_cast<Win32View*>(owner->view.get())->hwnd();
    ofn.lpstrFilter = f.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buf.data();
    ofn.nMaxFile = DWORD(buf.size());
    ofn.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR;
    if (options & kHideReadOnly) ofn.Flags |= OFN_HIDEREADONLY;
    if (options & kPathMustExist) ofn.Flags |= OFN_PATHMUSTEXIST;
    if (options & kFileMustExist) ofn.Flags |= OFN_FILEMUSTEXIST;
    if (!GetOpenFileNameW(&ofn)) return false;
    const std::string chosen = io::narrow(buf.data());
    if (!file_acceptable(chosen, options)) return false;
    *path = chosen;
    return true;
}

BoxAnswer win32_message_box(void* owner, const std::string& text, const std::string& caption,
                            BoxButtons buttons, BoxIcon icon) {
    UINT type = buttons == BoxButtons::Ok         ? MB_OK
                : buttons == BoxButtons::OkCancel ? MB_OKCANCEL
                : buttons == BoxButtons::YesNo    ? MB_YESNO
                                                  : MB_YESNOCANCEL;
    type |= icon == BoxIcon::Stop          ? MB_ICONHAND
            : icon == BoxIcon::Warning     ? MB_ICONEXCLAMATION
            : icon == BoxIcon::Information ? MB_ICONASTERISK
                                           : 0;
    HWND hw = owner ? static_cast<HWND>(owner) : GetActiveWindow();
    switch (MessageBoxW(hw, io::widen(text).c_str(), io::widen(caption).c_str(), type | MB_SETFOREGROUND)) {
    case IDOK: return BoxAnswer::Ok;
    case IDYES: return BoxAnswer::Yes;
    case IDNO: return BoxAnswer::No;
    default:
        return buttons == BoxButtons::YesNo ? BoxAnswer::No
               : buttons == BoxButtons::Ok  ? BoxAnswer::Ok
                                            : BoxAnswer::Cancel;
    }
}

BoxAnswer desktop::box(const std::string& text, const std::string& caption, BoxButtons buttons, BoxIcon icon) {
    HWND owner = g_owner && IsWindow(reinterpret_cast<HWND>(g_owner)) ? reinterpret_cast<HWND>(g_owner) : nullptr;
    return win32_message_box(owner, text, caption, buttons, icon);
}

bool desktop::open_help(const std::string& help_file) {
    // Today's Windows has no viewer for the old help format, and the file
    // is text: a copy named .txt opens in the desktop's text viewer.
    std::FILE* in = io::file_open_read(help_file.c_str());
    if (!in) {
        std::fprintf(stderr, "kalmirax: cannot open the help file %s\n", help_file.c_str());
        return false;
    }
    wchar_t tmp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, tmp);
    const std::string copy = io::narrow(std::wstring(tmp, n)) + "Kalmirax Help.txt";
    std::FILE* out = io::file_open(copy.c_str(), "wb");
    bool ok = out != nullptr;
    char buf[65536];
    size_t got;
    while (ok && (got = std::fread(buf, 1, sizeof buf, in)) > 0) ok = std::fwrite(buf, 1, got, out) == got;
    std::fclose(in);
    if (out) ok = std::fclose(out) == 0 && ok;
    if (ok) ok = INT_PTR(ShellExecuteW(nullptr, L"open", io::widen(copy).c_str(), nullptr, nullptr, SW_SHOWNORMAL)) > 32;
    if (!ok) std::fprintf(stderr, "kalmirax: cannot open the help file %s\n", help_file.c_str());
    return ok;
}

}  // namespace kmx::plat
