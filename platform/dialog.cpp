// dialog.cpp -- the dialog core: control state, the item calls, the modal
// run under either backend, the file-open checks and the help index. The
// headless driver is dialog_headless.cpp's, the desktop's widgets desktop.h's.
#ifndef _WIN32
#include <unistd.h>
#endif

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "platform/backend.h"
#include "platform/desktop.h"
#include "platform/dialog.h"
#include "platform/dialog_internal.h"
#include "platform/spawn.h"

namespace kmx::plat {

// Runs modal dialogs on one vector of control states, built from a template and shared by both
// backends. What the user does comes in through the user_ functions, which change the state,
// refresh the view and then tell the dialog procedure; the procedure answers with the item calls,
// which work on the same state. Under the headless backend no view is made, so refreshes do
// nothing and the state alone counts. Ending a dialog only sets a flag, which silences further
// notifications until run_dialog sends Destroy and returns the code.
bool headless_dialogs() { return started() && backend() == Backend::Headless; }

namespace {

ControlState* find(Dialog* d, int id) {
    int i = control_index(d, id);
    return i < 0 ? nullptr : &d->controls[size_t(i)];
}
const ControlState* find(const Dialog* d, int id) {
    int i = control_index(d, id);
    return i < 0 ? nullptr : &d->controls[size_t(i)];
}

// The view knows controls by index, worked out here from the pointer, so c must point into
// d->controls and not at a copy.
void changed(Dialog* d, const ControlState* c) {
    if (d->view) d->view->update(int(c - d->controls.data()));
}

// Nothing is sent once the dialog has ended, so callers may notify last without checking. The
// control id and the kind of event travel as the two message parameters.
void notify(Dialog* d, const ControlState& c, Notify n) {
    if (d->ended || !d->proc) return;
    d->proc(d, DialogMsg::Command, uintptr_t(c.t.id), intptr_t(n));
}

// Unticks every other radio of c's group.
void untick_group(Dialog* d, const ControlState& c) {
    for (ControlState& o : d->controls)
        if (&o != &c && o.t.type == ControlType::Radio && o.t.radio_group == c.t.radio_group &&
            o.checked) {
            o.checked = false;
            changed(d, &o);
        }
}

// Keeps one place of capacity free, as a C string's terminator would need: with capacity 4, "abc"
// stays whole and "abcd" becomes "abc". kAnyLength turns the limit off.
std::string cut(const std::string& s, size_t capacity) {
    if (capacity == kAnyLength) return s;
    if (capacity == 0) return std::string();
    return s.size() < capacity ? s : s.substr(0, capacity - 1);
}

#ifndef _WIN32
// An unset or empty PATH falls back to the usual directories. If no directory has the program, the
// /usr/bin path is returned unchecked, and starting it is what fails.
std::string find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // For "/a:/b" (size 5) the entries are 0 to 2 and 3 to 5; start then becomes 6 and the loop
    // ends.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        // An empty entry would mean the current directory to a shell; here it is skipped.
        if (!dir.empty()) {
            std::string candidate = dir + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return "/usr/bin/" + name;
}
#endif

// Common part of the builders below; max_length and radio_group keep their defaults unless the
// builder sets them.
ControlTemplate control(ControlType type, int id, const std::string& text, int x, int y, int w, int h,
                        unsigned style) {
    ControlTemplate c;
    c.type = type;
    c.id = id;
    c.text = text;
    c.x = x, c.y = y, c.w = w, c.h = h;
    c.style = style;
    return c;
}

}  // namespace

// ---- building templates ----

ControlTemplate button(int id, const std::string& text, int x, int y, int w, int h, unsigned style) {
    return control(ControlType::Button, id, text, x, y, w, h, style);
}

// A max_length of 0 means no limit. The limit is applied to what the user enters (user_text),
// while set_item_text stores its text whole.
ControlTemplate edit(int id, int x, int y, int w, int h, unsigned style, size_t max_length) {
    ControlTemplate c = control(ControlType::Edit, id, "", x, y, w, h, style);
    c.max_length = max_length;
    return c;
}

ControlTemplate label(const std::string& text, int x, int y, int w, int h, unsigned style, int id) {
    return control(ControlType::Label, id, text, x, y, w, h, style);
}

ControlTemplate radio(int id, const std::string& text, int radio_group, int x, int y, int w, int h,
                      unsigned style) {
    ControlTemplate c = control(ControlType::Radio, id, text, x, y, w, h, style);
    c.radio_group = radio_group;
    return c;
}

ControlTemplate check_box(int id, const std::string& text, int x, int y, int w, int h) {
    return control(ControlType::CheckBox, id, text, x, y, w, h, 0);
}

ControlTemplate frame(const std::string& text, int x, int y, int w, int h) {
    return control(ControlType::Frame, kNoId, text, x, y, w, h, 0);
}

ControlTemplate list_box(int id, int x, int y, int w, int h) {
    return control(ControlType::ListBox, id, "", x, y, w, h, 0);
}

ControlTemplate preview(int id, int x, int y, int w, int h) {
    return control(ControlType::Preview, id, "", x, y, w, h, 0);
}

// ---- the controls' state ----

int control_index(const Dialog* d, int id) {
    if (!d || id < 0) return -1;
    for (size_t i = 0; i < d->controls.size(); i++)
        if (d->controls[i].t.id == id) return int(i);
    return -1;
}

// Gate for user input: a bad index, a disabled control or an ended dialog makes the user_ calls
// that use it do nothing.
bool control_live(const Dialog* d, int index) {
    return index >= 0 && size_t(index) < d->controls.size() && !d->ended &&
           d->controls[size_t(index)].enabled;
}

bool focusable(const ControlState& c) {
    return c.enabled && c.t.type != ControlType::Label && c.t.type != ControlType::Frame &&
           c.t.type != ControlType::Preview;
}

// ---- what the user does ----

void user_click(Dialog* d, int index) {
    if (!control_live(d, index)) return;
    ControlState& c = d->controls[size_t(index)];
    if (c.t.type == ControlType::Radio) {
        c.checked = true;
        untick_group(d, c);
        changed(d, &c);
    } else if (c.t.type == ControlType::CheckBox) {
        c.checked = !c.checked;
        changed(d, &c);
    }
    notify(d, c, Notify::Clicked);
}

void user_text(Dialog* d, int index, const std::string& text) {
    if (!control_live(d, index)) return;
    ControlState& c = d->controls[size_t(index)];
    // With max_length 3, "abcd" is stored as "abc"; the refresh that follows hands the view the
    // stored text, not the typed one.
    c.text = c.t.max_length && text.size() > c.t.max_length ? text.substr(0, c.t.max_length) : text;
    changed(d, &c);
    notify(d, c, Notify::Changed);
}

// A row outside the list clears the selection to -1, and the procedure hears of that as well.
void user_select(Dialog* d, int index, int row) {
    if (!control_live(d, index)) return;
    ControlState& c = d->controls[size_t(index)];
    c.selection = row >= 0 && size_t(row) < c.rows.size() ? row : -1;
    changed(d, &c);
    notify(d, c, Notify::SelectionChanged);
}

int user_radio_step(Dialog* d, int index, int step) {
    if (!control_live(d, index) || d->controls[size_t(index)].t.type != ControlType::Radio) return index;
    const int group = d->controls[size_t(index)].t.radio_group;
    const int n = int(d->controls.size());
    int i = index;
    for (int tries = 0; tries < n; tries++) {
        // Adding n keeps the remainder from going negative: from index 0 of 5 controls, step -1
        // gives (0 - 1 + 5) % 5 = 4.
        i = (i + step + n) % n;
        const ControlState& c = d->controls[size_t(i)];
        // With a step of 1 or -1 the search comes back to the starting radio at the latest, so a
        // lone radio simply clicks itself.
        if (c.t.type == ControlType::Radio && c.t.radio_group == group && c.enabled) break;
    }
    user_click(d, i);
    return i;
}

// Sends the cancel command whether or not a control with that id exists or is enabled. The dialog
// is not ended here; that is up to the procedure.
void user_cancel(Dialog* d) {
    if (d->ended || !d->proc) return;
    d->proc(d, DialogMsg::Command, uintptr_t(kCancelId), intptr_t(Notify::Clicked));
}

// Unlike clicks, ticks also reach disabled controls. The timer_ms test drops a tick that arrives
// after the timer was set to 0.
void user_timer(Dialog* d, int index) {
    if (d->ended || index < 0 || size_t(index) >= d->controls.size()) return;
    const ControlState& c = d->controls[size_t(index)];
    if (c.timer_ms) notify(d, c, Notify::Timer);
}

// The first button with kDefault settles it: if that one is disabled, user_click ignores the call
// and no later button is tried.
void user_default(Dialog* d) {
    for (size_t i = 0; i < d->controls.size(); i++) {
        const ControlState& c = d->controls[i];
        if (c.t.type == ControlType::Button && (c.t.style & kDefault)) {
            user_click(d, int(i));
            return;
        }
    }
}

// An empty path is refused whatever the options. The error_code forms make a file system error
// count as "not there" instead of throwing.
bool file_acceptable(const std::string& path, unsigned options) {
    namespace fs = std::filesystem;
    if (path.empty()) return false;
    std::error_code ec;
    if (options & kFileMustExist) {
        if (!fs::is_regular_file(path, ec)) return false;
    }
    if (options & kPathMustExist) {
        fs::path dir = fs::path(path).parent_path();
        // A bare name such as "a.txt" has an empty parent, meaning the current directory, and
        // passes.
        if (!dir.empty() && !fs::is_directory(dir, ec)) return false;
    }
    return true;
}

// ---- running a dialog ----

int run_dialog(const DialogTemplate& t, DialogProcedure proc, Dialog* owner) {
    const bool test = headless_dialogs();
    if (!test && !desktop::toolkit_available()) {
        std::fprintf(stderr, "kalmirax: cannot show the dialog \"%s\": no display\n", t.title.c_str());
        return -1;
    }
    Dialog d;
    d.tmpl = t;
    d.proc = proc;
    d.owner = owner;
    d.caption = t.title;
    // All controls must be in place before the view is made: the view and the refresh calls rely
    // on indices and addresses that a growing vector would upset.
    for (const ControlTemplate& ct : t.controls) {
        ControlState c;
        c.t = ct;
        c.text = ct.text;
        c.enabled = !(ct.style & kDisabled);
        d.controls.push_back(std::move(c));
    }
    for (size_t i = 0; i < d.controls.size(); i++)
        if (focusable(d.controls[i])) {
            d.focus = int(i);
            break;
        }
    // Made before Init, so that changes the procedure makes while initialising reach the widgets
    // too.
    if (!test) d.view = desktop::make_dialog_view(&d);

    if (proc) proc(&d, DialogMsg::Init, 0, 0);
    // Init may already have ended the dialog; the desktop loop is then skipped and the dialog
    // never shown, yet Destroy still follows.
    if (test) headless_dialog_run(&d);
    else if (!d.ended) desktop::run_dialog_loop(&d);
    // Called directly, because notify is silent after the end. State and view still exist, so the
    // procedure can read its items one last time.
    if (proc) proc(&d, DialogMsg::Destroy, 0, 0);
    // The view was given a pointer to d, so it goes first, while the rest of d is still whole.
    d.view.reset();
    return d.code;
}

// The first call wins: ending with 1 and then with 2 returns 1. Control comes back to the caller,
// so a procedure should return soon after.
void end_dialog(Dialog* d, int code) {
    if (!d || d->ended) return;
    d->ended = true;
    d->code = code;
}

const std::string& dialog_name(const Dialog* d) { return d->tmpl.name; }

void set_caption(Dialog* d, const std::string& text) {
    d->caption = text;
    if (d->view) d->view->caption_changed();
}

std::string caption(const Dialog* d) { return d->caption; }

// The count goes up even without a view, so a headless run can still tell that a repaint was asked
// for.
void repaint_dialog(Dialog* d) {
    d->repaints++;
    if (d->view) d->view->repaint();
}

// ---- item calls ----

void set_item_text(Dialog* d, int id, const std::string& text) {
    ControlState* c = find(d, id);
    if (!c) return;
    if (c->t.type == ControlType::ListBox) return;
    c->text = text;
    changed(d, c);
    // As typing would: the procedure hears of every change of an edit.
    if (c->t.type == ControlType::Edit) notify(d, *c, Notify::Changed);
}

std::string item_text(const Dialog* d, int id, size_t capacity) {
    const ControlState* c = find(d, id);
    return c ? cut(c->text, capacity) : std::string();
}

// Accepts blanks, an optional sign if is_signed, digits, then blanks, and nothing else: " -12 "
// gives -12, while "12x" and an empty text fail. Failure returns 0, so only ok tells it from a
// real 0.
int item_int(const Dialog* d, int id, bool* ok, bool is_signed) {
    if (ok) *ok = false;
    const ControlState* c = find(d, id);
    if (!c) return 0;
    const std::string& s = c->text;
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
    bool negative = false;
    if (is_signed && i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    int64_t v = 0;
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        v = v * 10 + (s[i++] - '0');
        // Stopping past ten digits keeps v far inside int64_t, so the range test below can be
        // exact. Leading zeros count as digits.
        if (++digits > 10) return 0;    // beyond any int
    }
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
    if (digits == 0 || i != s.size()) return 0;
    if (negative) v = -v;
    // "2147483647" passes and "2147483648" fails; with a sign allowed, "-2147483648" still fits.
    if (v > INT_MAX || v < INT_MIN) return 0;
    if (ok) *ok = true;
    return int(v);
}

void set_item_int(Dialog* d, int id, int value) { set_item_text(d, id, std::to_string(value)); }

// Silent towards the procedure, unlike user_click, so it can be called from a handler without
// starting another one.
void check_item(Dialog* d, int id, bool checked) {
    ControlState* c = find(d, id);
    if (!c) return;
    c->checked = checked;
    if (checked && c->t.type == ControlType::Radio) untick_group(d, *c);
    changed(d, c);
}

bool item_checked(const Dialog* d, int id) {
    const ControlState* c = find(d, id);
    return c && c->checked;
}

// Goes by id range, not by radio_group: first 10, last 12 and check 11 ticks 11 and clears 10 and
// 12. A check outside the range clears them all.
void check_radio(Dialog* d, int first, int last, int check) {
    for (ControlState& c : d->controls) {
        if (c.t.id < first || c.t.id > last) continue;
        bool on = c.t.id == check;
        if (c.checked != on) {
            c.checked = on;
            changed(d, &c);
        }
    }
}

void enable_item(Dialog* d, int id, bool enabled) {
    ControlState* c = find(d, id);
    if (!c) return;
    c->enabled = enabled;
    changed(d, c);
}

bool item_enabled(const Dialog* d, int id) {
    const ControlState* c = find(d, id);
    return c && c->enabled;
}

void list_add(Dialog* d, int id, const std::string& row) {
    ControlState* c = find(d, id);
    if (!c || c->t.type != ControlType::ListBox) return;
    c->rows.push_back(row);
    changed(d, c);
}

// With row 3 selected, deleting row 1 leaves 2 selected, deleting row 5 leaves 3, and deleting row
// 3 leaves -1.
void list_delete(Dialog* d, int id, int row) {
    ControlState* c = find(d, id);
    if (!c || c->t.type != ControlType::ListBox || row < 0 || size_t(row) >= c->rows.size()) return;
    c->rows.erase(c->rows.begin() + row);
    // The selected row is gone; rows below it move up under the selection
    // index, which would silently select another entry: clear it instead.
    if (c->selection == row) c->selection = -1;
    else if (c->selection > row) c->selection--;
    changed(d, c);
}

// The selection has to go with the rows, since it must be -1 or a row that exists.
void list_reset(Dialog* d, int id) {
    ControlState* c = find(d, id);
    if (!c || c->t.type != ControlType::ListBox) return;
    c->rows.clear();
    c->selection = -1;
    changed(d, c);
}

// Only list_add fills rows, so a control of another type counts 0, as does an unknown id.
int list_count(const Dialog* d, int id) {
    const ControlState* c = find(d, id);
    return c ? int(c->rows.size()) : 0;
}

std::string list_row(const Dialog* d, int id, int row) {
    const ControlState* c = find(d, id);
    if (!c || row < 0 || size_t(row) >= c->rows.size()) return std::string();
    return c->rows[size_t(row)];
}

int list_selection(const Dialog* d, int id) {
    const ControlState* c = find(d, id);
    return c ? c->selection : -1;
}

// Same range rule as user_select, but the procedure is not notified.
void list_select(Dialog* d, int id, int row) {
    ControlState* c = find(d, id);
    if (!c || c->t.type != ControlType::ListBox) return;
    c->selection = row >= 0 && size_t(row) < c->rows.size() ? row : -1;
    changed(d, c);
}

void set_redraw(Dialog* d, int id, bool on) {
    ControlState* c = find(d, id);
    if (!c) return;
    c->redraw = on;
    changed(d, c);
}

// pixels holds one palette index per byte, row after row without padding, and palette must reach
// the highest index used. The colours are resolved during the call, so neither buffer is needed
// afterwards. An empty frame may pass null pixels.
void set_preview_frame(Dialog* d, int id, int width, int height, const uint8_t* pixels,
                       const Colour* palette) {
    ControlState* c = find(d, id);
    if (!c || c->t.type != ControlType::Preview || width < 0 || height < 0 || !palette ||
        (!pixels && width * height > 0))
        return;
    c->frame_w = width;
    c->frame_h = height;
    // Three bytes per pixel in red, green, blue order: a 2 by 2 frame takes 12.
    c->frame_rgb.resize(size_t(width) * size_t(height) * 3);
    uint8_t* out = c->frame_rgb.data();
    for (size_t i = 0, n = size_t(width) * size_t(height); i < n; i++, out += 3) {
        const Colour& k = palette[pixels[i]];
        out[0] = k.red, out[1] = k.green, out[2] = k.blue;
    }
    c->frames++;
    changed(d, c);
}

// An interval of 0 turns the timer off. The view hears of it through its own call, not through
// update.
void set_item_timer(Dialog* d, int id, unsigned interval_ms) {
    ControlState* c = find(d, id);
    if (!c) return;
    c->timer_ms = interval_ms;
    if (d->view) d->view->timer_changed(int(c - d->controls.data()));
}

// ---- common dialogs ----

bool open_file_dialog(Dialog* owner, const FileFilter& filter, unsigned options, std::string* path) {
    if (headless_dialogs()) return headless_open_file(owner, filter, options, path);
    if (!desktop::toolkit_available()) return false;
    return desktop::open_file(owner, filter, options, path);
}

bool open_help_index(Dialog*, const std::string& help_file) {
#ifdef _WIN32
    // A headless run starts the viewer itself and leaves the desktop library out of it.
    if (headless_dialogs()) return spawn_program("notepad.exe", {"notepad.exe", help_file});
    return desktop::open_help(help_file);
#else
    // The desktop's viewer shows the help file; its name goes to it as one
    // argument, so no character in it can do anything else.
    const std::string opener = find_on_path("xdg-open");
    // The path found is what gets started; the first list entry is only the name the program sees
    // as its own.
    if (spawn_program(opener, {"xdg-open", help_file})) return true;
    std::fprintf(stderr, "kalmirax: cannot open the help file %s\n", help_file.c_str());
    return false;
#endif
}

}  // namespace kmx::plat
