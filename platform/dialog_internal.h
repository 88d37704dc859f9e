// dialog_internal.h -- what the dialog core (dialog.cpp), its headless
// driver (dialog_headless.cpp) and the desktop's view of it (desktop.h) say
// to each other. Not for use outside platform/.
//
// The core holds the one true state of every control; the view mirrors it
// on the screen and turns what the user does into the core's user_* calls,
// which change the state and notify the procedure exactly as the headless
// test calls do.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/picture.h"

namespace kmx::plat {

struct ControlState {
    ControlTemplate t;
    std::string text;
    bool checked = false;
    bool enabled = true;
    std::vector<std::string> rows;
    int selection = -1;
    bool redraw = true;
    // Preview panes: the last frame as RGB, 3 bytes a pixel, the top row first.
    int frame_w = 0, frame_h = 0;
    std::vector<uint8_t> frame_rgb;
    int frames = 0;                     // frames given so far
    unsigned timer_ms = 0;              // the control's timer; 0 none
};

class DialogView {
public:
    virtual ~DialogView() = default;
    virtual void update(int index) = 0;         // control index changed in the core
    virtual void caption_changed() = 0;
    virtual void repaint() = 0;
    virtual void timer_changed(int) {}         // a control's timer_ms changed (index)
};

}  // namespace kmx::plat

struct kmx::plat::Dialog {
    DialogTemplate tmpl;
    DialogProcedure proc = nullptr;
    Dialog* owner = nullptr;
    std::string caption;
    std::vector<ControlState> controls;
    bool ended = false;
    int code = 0;
    int repaints = 0;
    int focus = -1;                     // headless focus: control index
    std::unique_ptr<DialogView> view;
};

namespace kmx::plat {

int control_index(const Dialog* d, int id);    // -1 when no control has the id
// The control exists, is enabled and its dialog has not ended.
bool control_live(const Dialog* d, int index);
bool focusable(const ControlState& c);

// What the user did, from either backend: changes the state, then notifies.
void user_click(Dialog* d, int index);
void user_text(Dialog* d, int index, const std::string& text);
void user_select(Dialog* d, int index, int row);
// Moves within index's radio group by step (+1 / -1, wrapping, skipping
// disabled radios), checks the radio reached and notifies; its index.
int user_radio_step(Dialog* d, int index, int step);
void user_cancel(Dialog* d);
void user_timer(Dialog* d, int index);         // index's timer has run out
void user_default(Dialog* d);                  // presses the default button if enabled

// Would a file chosen with these options be accepted?
bool file_acceptable(const std::string& path, unsigned options);

// Dialogs run headless (after start(Backend::Headless)), driven by the
// scripts of platform/dialog_testing.h (dialog_headless.cpp).
bool headless_dialogs();
void headless_dialog_run(Dialog* d);            // after Init: runs the next script, or ends d with -1
bool headless_open_file(Dialog* owner, const FileFilter& filter, unsigned options, std::string* path);
// A picture window run headless: recorded, its job run at once.
int headless_picture_run(PictureWindow* w, const PictureJob& job);

}  // namespace kmx::plat
