// dialog_fltk.cpp -- dialogs and message boxes on the desktop: one modal
// FLTK window per dialog, one widget per control, mirroring the core's state.
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/box_child.h"
#include "platform/desktop.h"
#include "platform/dialog.h"
#include "platform/dialog_internal.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Round_Button.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

namespace kmx::plat {

namespace {

// Shows dialogs, the file chooser and message boxes through FLTK. A FltkView builds one window
// from a Dialog and pairs widget i with Binding i, the data its callbacks receive. What the user
// does goes from a widget through on_control, on_timer or on_window into the core's user_ calls,
// and state comes back through update(), which copies a ControlState into its widget.
// toolkit_available() has to succeed before a window is made, and run_dialog_loop() needs d->view
// to come from make_dialog_view().
struct Binding {
    Dialog* dialog;
    // Position in the dialog's controls, and so in bindings_ and widgets_ too. It is not the
    // control's id, since several controls may share kNoId.
    int index;
};

// A frame around a group of controls, its caption set into the top edge.
class FrameBox : public Fl_Box {
public:
    FrameBox(int x, int y, int w, int h) : Fl_Box(x, y, w, h) { box(FL_NO_BOX); }

protected:
    void draw() override {
        fl_font(labelfont(), labelsize());
        // The edge runs through the middle of the caption: at label size 14 the frame starts 7
        // pixels down and is 7 pixels shorter, so it still ends at y + h.
        const int half = labelsize() / 2;
        fl_draw_box(FL_ENGRAVED_FRAME, x(), y() + half, w(), h() - half, color());
        if (label() && *label()) {
            int tw = 0, th = 0;
            fl_measure(label(), tw, th, 0);
            fl_color(parent() ? parent()->color() : FL_BACKGROUND_COLOR);
            // Blanks the edge behind the caption in the window's colour, leaving 3 pixels on
            // either side of the text. A caption 40 wide clears x + 6 to x + 52 and is drawn from
            // x + 9 to x + 49.
            fl_rectf(x() + 6, y(), tw + 6, labelsize() + 2);
            fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
            fl_draw(label(), x() + 9, y(), tw, labelsize() + 2, FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
        }
    }
};

// A radio button on which the arrow keys move to the next radio of its
// group and check it, as in every dialog of the desktop.
class RadioButton : public Fl_Round_Button {
public:
    // Keeps the address of the view's widget vector, not a copy, because the radios after this one
    // have not been made yet when it is built.
    RadioButton(int x, int y, int w, int h, Binding* b, std::vector<Fl_Widget*>* widgets)
        : Fl_Round_Button(x, y, w, h), b_(b), widgets_(widgets) {}

    int handle(int e) override {
        if (e == FL_KEYBOARD) {
            int step = 0;
            switch (Fl::event_key()) {
            case FL_Up:
            case FL_Left: step = -1; break;
            case FL_Down:
            case FL_Right: step = 1; break;
            default: break;
            }
            if (step) {
                // The core picks the radio, checks it and notifies; only the keyboard focus is
                // moved here, to the widget at the index it returns.
                int to = user_radio_step(b_->dialog, b_->index, step);
                if (to >= 0 && size_t(to) < widgets_->size() && (*widgets_)[size_t(to)])
                    (*widgets_)[size_t(to)]->take_focus();
                // The arrow key counts as used even when the focus stayed put, otherwise FLTK
                // would take it for its own movement between widgets and leave the group.
                return 1;
            }
        }
        return Fl_Round_Button::handle(e);
    }

private:
    Binding* b_;
    std::vector<Fl_Widget*>* widgets_;
};

// A push button that Enter presses while it has the focus, as Space does:
// the default button then stays unpressed (Tab to Cancel, Enter cancels).
template <class Base>
class PushButton : public Base {
public:
    PushButton(int x, int y, int w, int h) : Base(x, y, w, h) {}

    int handle(int e) override {
        // FLTK offers a key to the focused widget first and only then as a shortcut, which is how
        // a return button hears Enter. Returning 1 here ends the search before the default button
        // gets it.
        if (e == FL_KEYBOARD && Fl::focus() == this &&
            (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
            this->simulate_key_action();
            this->do_callback();
            return 1;
        }
        return Base::handle(e);
    }
};

// A preview pane: the control's last frame, centred on black in a sunken edge.
class PreviewPane : public Fl_Widget {
public:
    // Holds a pointer into the dialog's controls, so that vector must not be resized while the
    // pane exists. A new frame then needs only a redraw.
    PreviewPane(int x, int y, int w, int h, const ControlState* c) : Fl_Widget(x, y, w, h), c_(c) {
        box(FL_DOWN_BOX);
        color(FL_BLACK);
        // Keeps Tab from stopping on a pane that takes no input.
        clear_visible_focus();
    }

protected:
    void draw() override {
        draw_box();
        const int bx = x() + Fl::box_dx(box()), by = y() + Fl::box_dy(box());
        const int bw = w() - Fl::box_dw(box()), bh = h() - Fl::box_dh(box());
        if (c_->frame_w <= 0 || c_->frame_h <= 0) return;
        fl_push_clip(bx, by, bw, bh);
        // Half the spare room goes on each side: a frame 160 wide in a 200 pixel interior starts
        // 20 pixels in. One 240 wide starts at -20, and the clip cuts 20 pixels from both sides.
        // Rows are packed, so the line step is frame_w * 3 bytes.
        fl_draw_image(c_->frame_rgb.data(), bx + (bw - c_->frame_w) / 2, by + (bh - c_->frame_h) / 2,
                      c_->frame_w, c_->frame_h, 3, c_->frame_w * 3);
        fl_pop_clip();
    }
    int handle(int) override { return 0; }

private:
    const ControlState* c_;
};

// A control's timer ran out: again after its interval, and the procedure hears of it.
void on_timer(void* data) {
    auto* b = static_cast<Binding*>(data);
    const unsigned ms = b->dialog->controls[size_t(b->index)].timer_ms;
    // Leaving before the timeout is repeated is what stops the timer once it is set to 0 or the
    // dialog has ended.
    if (!ms || b->dialog->ended) return;
    // Armed before the procedure hears of it: if the procedure changes or stops the timer,
    // timer_changed() removes this pending timeout. Armed afterwards, a stopped timer would start
    // again. It also keeps ticking while the procedure runs a nested dialog.
    Fl::repeat_timeout(ms / 1000.0, on_timer, data);
    user_timer(b->dialog, b->index);
}

// The one callback for controls of every type; the control's type in the core tells which widget
// class w can be cast to. Browser lines count from 1 with 0 for none, so subtracting 1 gives the
// core's row, or -1.
void on_control(Fl_Widget* w, void* data) {
    auto* b = static_cast<Binding*>(data);
    Dialog* d = b->dialog;
    const ControlState& c = d->controls[size_t(b->index)];
    switch (c.t.type) {
    case ControlType::Edit: user_text(d, b->index, static_cast<Fl_Input*>(w)->value()); break;
    case ControlType::ListBox: user_select(d, b->index, static_cast<Fl_Hold_Browser*>(w)->value() - 1); break;
    default: user_click(d, b->index); break;
    }
}

// Escape and the close button.
void on_window(Fl_Widget*, void* data) { user_cancel(static_cast<Dialog*>(data)); }

class FltkView final : public DialogView {
public:
    explicit FltkView(Dialog* d) : d_(d) {
        const DialogTemplate& t = d->tmpl;
        win_ = std::make_unique<Fl_Double_Window>(t.width, t.height);
        win_->copy_label(d->caption.c_str());
        win_->callback(on_window, d);
        // Both vectors get their full size before any widget is made, because the widgets and
        // timeouts keep pointers to the Binding elements and growing the vector would move them.
        bindings_.resize(d->controls.size());
        widgets_.resize(d->controls.size(), nullptr);
        for (size_t i = 0; i < d->controls.size(); i++) {
            bindings_[i] = {d, int(i)};
            // The window's constructor left it open as FLTK's current group, so each widget made
            // before end() becomes its child and is deleted with it.
            widgets_[i] = make(d->controls[i], &bindings_[i]);
        }
        win_->end();
        win_->set_modal();
        // make() sets up only the fixed parts; this pass brings in enabled, checked, text, rows
        // and selection from the core.
        for (size_t i = 0; i < d->controls.size(); i++) update(int(i));
    }

    ~FltkView() override {
        // A pending timeout holds the address of a Binding, so it has to go before bindings_ is
        // destroyed. The match is on function and data together, which leaves other dialogs'
        // timers running.
        for (Binding& b : bindings_) Fl::remove_timeout(on_timer, &b);
        if (win_) win_->hide();
    }

    void timer_changed(int index) override {
        Binding* b = &bindings_[size_t(index)];
        // Removing first makes a second call restart the timer instead of adding another beside
        // it. At 0 nothing is added back; 250 ms becomes 0.25 seconds.
        Fl::remove_timeout(on_timer, b);
        const unsigned ms = d_->controls[size_t(index)].timer_ms;
        if (ms) Fl::add_timeout(ms / 1000.0, on_timer, b);
    }

    // Copies one control's state from the core to its widget. FLTK's value() setters run no
    // callback, so this does not come back as a user action.
    void update(int index) override {
        const ControlState& c = d_->controls[size_t(index)];
        Fl_Widget* w = widgets_[size_t(index)];
        if (!w) return;
        if (c.enabled) w->activate();
        else w->deactivate();
        switch (c.t.type) {
        case ControlType::Edit: {
            auto* in = static_cast<Fl_Input*>(w);
            // Equal text is left alone, as setting it can move the cursor to the end while the
            // user is typing in the middle.
            if (c.text != in->value()) in->value(c.text.c_str());
            break;
        }
        case ControlType::ListBox: {
            auto* br = static_cast<Fl_Hold_Browser*>(w);
            std::vector<std::string>& shown = rows_[index];
            // Clearing the browser also scrolls it back to the top, so the rows are rebuilt only
            // when they differ from those last put in. A mere change of selection keeps the scroll
            // position.
            if (shown != c.rows) {
                br->clear();
                for (const std::string& r : c.rows) br->add(r.c_str());
                shown = c.rows;
            }
            br->value(c.selection + 1);
            if (c.redraw) br->redraw();
            break;
        }
        case ControlType::Preview: w->redraw(); break;
        case ControlType::Radio:
        case ControlType::CheckBox:
            static_cast<Fl_Button*>(w)->value(c.checked ? 1 : 0);
            if (w->label() == nullptr || c.text != w->label()) w->copy_label(c.text.c_str());
            break;
        default:
            if (w->label() == nullptr || c.text != w->label()) w->copy_label(c.text.c_str());
            w->redraw();
            break;
        }
    }

    void caption_changed() override { win_->copy_label(d_->caption.c_str()); }
    void repaint() override { win_->redraw(); }

    void show() {
        place();
        win_->show();
    }
    bool shown() const { return win_->shown(); }
    void hide() { win_->hide(); }
    Fl_Window* window() { return win_.get(); }

private:
    Fl_Widget* make(const ControlState& c, Binding* b) {
        const ControlTemplate& t = c.t;
        Fl_Widget* w = nullptr;
        switch (t.type) {
        case ControlType::Button:
            w = t.style & kDefault ? static_cast<Fl_Widget*>(new PushButton<Fl_Return_Button>(t.x, t.y, t.w, t.h))
                                   : new PushButton<Fl_Button>(t.x, t.y, t.w, t.h);
            break;
        case ControlType::Edit: {
            auto* in = new Fl_Input(t.x, t.y, t.w, t.h);
            // Calls back at each change of the text, not just when the edit loses the focus.
            in->when(FL_WHEN_CHANGED);
            if (t.max_length) in->maximum_size(int(t.max_length));
            w = in;
            break;
        }
        case ControlType::ListBox: {
            auto* br = new Fl_Hold_Browser(t.x, t.y, t.w, t.h);
            // Scroll bars when the rows need them: many entries, long paths.
            br->has_scrollbar(Fl_Browser_::BOTH);
            br->when(FL_WHEN_CHANGED);
            w = br;
            break;
        }
        case ControlType::Radio: w = new RadioButton(t.x, t.y, t.w, t.h, b, &widgets_); break;
        case ControlType::CheckBox: w = new Fl_Check_Button(t.x, t.y, t.w, t.h); break;
        case ControlType::Label: {
            auto* box = new Fl_Box(t.x, t.y, t.w, t.h);
            box->align(FL_ALIGN_INSIDE | FL_ALIGN_CLIP |
                       (t.style & kAlignRight ? FL_ALIGN_RIGHT : FL_ALIGN_LEFT));
            w = box;
            break;
        }
        case ControlType::Frame: w = new FrameBox(t.x, t.y, t.w, t.h); break;
        // Returns early, so the pane gets neither a label nor a callback. It is handed the
        // control's state itself to draw from.
        case ControlType::Preview: return new PreviewPane(t.x, t.y, t.w, t.h, &c);
        }
        // FLTK draws the label of an input or a browser outside the widget, where it could run
        // over its neighbours. An edit's text goes in as its value through update() instead.
        if (t.type != ControlType::Edit && t.type != ControlType::ListBox) w->copy_label(c.text.c_str());
        if (t.type != ControlType::Label && t.type != ControlType::Frame) w->callback(on_control, b);
        return w;
    }

    // Over the owner's window, or in the middle of the screen.
    void place() {
        int cx, cy;
        FltkView* owner = d_->owner ? static_cast<FltkView*>(d_->owner->view.get()) : nullptr;
        if (owner && owner->win_->shown()) {
            cx = owner->win_->x() + owner->win_->w() / 2;
            cy = owner->win_->y() + owner->win_->h() / 2;
        } else {
            int sx, sy, sw, sh;
            Fl::screen_work_area(sx, sy, sw, sh);
            cx = sx + sw / 2;
            cy = sy + sh / 2;
        }
        int x = cx - win_->w() / 2, y = cy - win_->h() / 2;
        // Only the left and top are held on the screen: an owner centred on x = 60 puts a dialog
        // 300 wide at -90, which becomes 0.
        win_->position(x < 0 ? 0 : x, y < 0 ? 0 : y);
    }

    Dialog* d_;
    std::unique_ptr<Fl_Double_Window> win_;
    std::vector<Binding> bindings_;
    std::vector<Fl_Widget*> widgets_;             // owned by win_
    std::map<int, std::vector<std::string>> rows_;  // what each list box shows
};

}  // namespace

// FLTK windows cannot be owned by another program's window: the dialogs
// stay over the desktop.
void set_dialog_owner(uintptr_t) {}

// Tries the display once and remembers the result, a failure included, so later calls neither
// connect again nor notice a display that appears afterwards.
bool desktop::toolkit_available() {
    static int state = 0;                         // 0 not tried, 1 open, -1 none
    if (state == 0 && fl_display) {
        state = 1;                                // a program's own window opened it already
    } else if (state == 0) {
        // FLTK ends the program when it cannot reach a display; ask first.
        Display* x = XOpenDisplay(nullptr);
        if (x) {
            // Hands the connection just opened to FLTK, so it is kept and not closed here.
            fl_open_display(x);
            Fl::scheme("gtk+");
            state = 1;
        } else {
            state = -1;
        }
    }
    return state == 1;
}

std::unique_ptr<DialogView> desktop::make_dialog_view(Dialog* d) { return std::make_unique<FltkView>(d); }

// Runs until the dialog has ended or its window is no longer shown. A nested dialog runs this loop
// inside a callback of the outer one, and Fl::wait() there still serves the outer dialog's timers.
void desktop::run_dialog_loop(Dialog* d) {
    auto* view = static_cast<FltkView*>(d->view.get());
    view->show();
    while (!d->ended && view->shown()) Fl::wait();
    view->hide();
    // Handles what is pending after the hide, so the window can leave the screen before the caller
    // goes on.
    Fl::check();
}

bool desktop::open_file(Dialog*, const FileFilter& filter, unsigned options, std::string* path) {
    Fl_Native_File_Chooser chooser;
    chooser.title("Open");
    chooser.type(Fl_Native_File_Chooser::BROWSE_FILE);
    // FLTK wants the description and the pattern split by a tab, as in "KMXs", tab, "*.kmx".
    const std::string f = filter.description + "\t" + filter.pattern;
    chooser.filter(f.c_str());
    // Without a directory of its own the chooser opens where the program
    // runs (not in a list of recent files).
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) chooser.directory(cwd);
    // Shows the same chooser again after each refused choice; *path is written only for an
    // accepted one.
    for (;;) {
        if (chooser.show() != 0) return false;    // cancelled, or the chooser failed
        const char* name = chooser.filename();
        std::string chosen = name ? name : "";
        if (file_acceptable(chosen, options)) {
            *path = chosen;
            return true;
        }
        fl_alert("%s\nFile not found.\nCheck the file name and try again.", chosen.c_str());
    }
}

BoxAnswer desktop::box(const std::string& text, const std::string& caption, BoxButtons buttons,
                       BoxIcon icon) {
    // Stays -1 unless show_here() stores the button pressed, and box_answer() turns either into
    // the answer.
    int hit = -1;
    BoxChild::show_here(text, caption, box_labels(buttons), icon, &hit);
    return box_answer(buttons, hit);
}

}  // namespace kmx::plat
