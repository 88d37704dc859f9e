// dialog_headless.cpp -- dialogs without a display: each one runs the next
// script a test queued, and the file-open dialog gives the queued answers.
#include <deque>
#include <initializer_list>
#include <utility>

#include "platform/desktop.h"
#include "platform/dialog_internal.h"
#include "platform/dialog_testing.h"

namespace kmx::plat {

namespace {

// Stands in for the screen in tests: calls in the testing namespace queue scripts and file
// answers, and dialogs take them from the front as they run. The queues and the records of what
// ran share one HeadlessDialogs, reached through hd() and emptied by reset_dialogs(). A script
// acts on its dialog through calls such as click() and press_key(), which go to the same user_
// functions the desktop uses. Scripts must be queued before the dialog that needs them opens.
struct HeadlessDialogs {
    std::deque<testing::DialogScript> scripts;
    int unscripted = 0;
    std::vector<std::string> run;
    std::deque<std::string> file_answers;
    std::vector<testing::FileRequest> file_requests;
    std::vector<testing::PictureRecord> pictures;
};

HeadlessDialogs& hd() {
    static HeadlessDialogs s;
    return s;
}

}  // namespace

void headless_dialog_run(Dialog* d) {
    // Recorded before the check below, so a dialog that ended itself during Init is listed too,
    // though it uses up no script.
    hd().run.push_back(d->tmpl.name);
    if (d->ended) return;
    if (!hd().scripts.empty()) {
        testing::DialogScript script = std::move(hd().scripts.front());
        // Taken off the queue before it runs, so a dialog opened from inside the script gets the
        // next one. With A and B queued, A drives the outer dialog and B the nested one.
        hd().scripts.pop_front();
        script(d);
    }
    // Reached with no script queued, and also when the script returned without ending the dialog.
    // Both count as unscripted and end with -1, so a test cannot hang.
    if (!d->ended) {
        hd().unscripted++;
        d->ended = true;
        d->code = -1;
    }
}

bool headless_open_file(Dialog* owner, const FileFilter& filter, unsigned options, std::string* path) {
    hd().file_requests.push_back({owner ? owner->tmpl.name : std::string(), filter, options});
    if (hd().file_answers.empty()) return false;
    std::string answer = std::move(hd().file_answers.front());
    hd().file_answers.pop_front();
    // A refused answer is used up and reads as a cancel; there is no second try as in the
    // desktop's chooser.
    if (!file_acceptable(answer, options)) return false;
    *path = answer;
    return true;
}

int headless_picture_run(PictureWindow* w, const PictureJob& job) {
    hd().pictures.push_back({w->title, w->width, w->height, {}, 0});
    // An index, not a reference: the job may open another picture window, and the vector may then
    // move its records.
    const size_t mine = hd().pictures.size() - 1;
    const int result = job(w);
    hd().pictures[mine].last = w->picture;
    hd().pictures[mine].redraws = w->redraws;
    return result;
}

namespace testing {

void script_dialog(DialogScript script) { hd().scripts.push_back(std::move(script)); }
size_t scripts_left() { return hd().scripts.size(); }
int unscripted_dialogs() { return hd().unscripted; }
const std::vector<std::string>& dialogs_run() { return hd().run; }
void reset_dialogs() { hd() = HeadlessDialogs{}; }

namespace {

// What the user does to id's control, when it is one of types, exists, is
// enabled and its dialog is open: it takes the focus, then act(index).
template <class Act>
bool act_on(Dialog* d, int id, std::initializer_list<ControlType> types, Act act) {
    // An unknown id gives -1, which control_live() turns down before the index is used. A control
    // of the wrong type also returns false and leaves the focus where it was.
    const int i = control_index(d, id);
    if (!control_live(d, i)) return false;
    for (ControlType t : types)
        if (d->controls[size_t(i)].t.type == t) {
            // Set before the action, so the procedure and any script run from it already see the
            // new focus.
            d->focus = i;
            act(i);
            return true;
        }
    return false;
}

}  // namespace

bool type_into(Dialog* d, int id, const std::string& text) {
    return act_on(d, id, {ControlType::Edit}, [&](int i) { user_text(d, i, text); });
}

bool click(Dialog* d, int id) {
    return act_on(d, id, {ControlType::Button, ControlType::Radio, ControlType::CheckBox},
                  [&](int i) { user_click(d, i); });
}

bool select_row(Dialog* d, int id, int row) {
    return act_on(d, id, {ControlType::ListBox}, [&](int i) { user_select(d, i, row); });
}

bool press_key(Dialog* d, Key k) {
    if (d->ended) return false;
    const int n = int(d->controls.size());
    switch (k) {
    case Key::Enter:
        // A focused button is the one Enter presses; elsewhere the default one.
        if (d->focus >= 0 && d->controls[size_t(d->focus)].t.type == ControlType::Button &&
            control_live(d, d->focus))
            user_click(d, d->focus);
        else
            user_default(d);
        return true;
    case Key::Escape: user_cancel(d); return true;
    case Key::Tab:
        for (int step = 1; step <= n; step++) {
            // Wraps past the last control: with 5 controls and focus 4, step 1 gives 0. No focus
            // counts as -1, so the search starts at control 0. The last step comes back to the
            // focused control itself, and with no controls the loop does not run, so there is no
            // division by 0.
            int i = ((d->focus < 0 ? -1 : d->focus) + step) % n;
            if (focusable(d->controls[size_t(i)])) {
                d->focus = i;
                return true;
            }
        }
        return false;
    case Key::Up:
    case Key::Left:
    case Key::Down:
    case Key::Right:
        // Arrows act only on a focused radio; elsewhere the key is reported as unused.
        if (d->focus < 0 || d->controls[size_t(d->focus)].t.type != ControlType::Radio) return false;
        d->focus = user_radio_step(d, d->focus, k == Key::Up || k == Key::Left ? -1 : 1);
        return true;
    }
    return false;
}

int focused_item(const Dialog* d) {
    // The focus is an index, the result an id: -1 means no focus, or a focused control whose id is
    // kNoId.
    return d->focus < 0 ? -1 : d->controls[size_t(d->focus)].t.id;
}

// Fires each running timer once, whatever its interval, in d and then its owners. The ended flag
// is read again before each one, so a procedure that ends its dialog silences that dialog's
// remaining timers.
int tick_timers(Dialog* d) {
    int fired = 0;
    // Innermost first: the dialog on top, then each one under it.
    for (Dialog* on = d; on; on = on->owner)
        for (size_t i = 0; i < on->controls.size(); i++)
            if (on->controls[i].timer_ms && !on->ended) {
                user_timer(on, int(i));
                fired++;
            }
    return fired;
}

unsigned item_timer(const Dialog* d, int id) {
    const int i = control_index(d, id);
    // Reads 0 both for an unknown id and for a control with no timer running.
    return i < 0 ? 0 : d->controls[size_t(i)].timer_ms;
}

PreviewShown preview_shown(const Dialog* d, int id) {
    const int i = control_index(d, id);
    if (i < 0) return {};
    const ControlState& c = d->controls[size_t(i)];
    return {c.frame_w, c.frame_h, c.frame_rgb, c.frames};
}

const DialogTemplate& dialog_template(const Dialog* d) { return d->tmpl; }
int repaints(const Dialog* d) { return d->repaints; }

bool redraw_on(const Dialog* d, int id) {
    const int i = control_index(d, id);
    return i >= 0 && d->controls[size_t(i)].redraw;
}

void answer_file_dialog(const std::string& path) { hd().file_answers.push_back(path); }
const std::vector<FileRequest>& file_requests() { return hd().file_requests; }

const std::vector<PictureRecord>& picture_windows() { return hd().pictures; }

}  // namespace testing

}  // namespace kmx::plat
