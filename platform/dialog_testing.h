// dialog_testing.h -- driving dialogs under the headless backend.
//
// A test queues one script per dialog it expects, in the order the dialogs
// open. When a dialog opens (after Init) it takes the next script and runs
// it; the script acts as the user would (type, click, select, keys) and must
// end the dialog. A dialog opened with no script left, or left open by its
// script, is ended with -1 and counted (unscripted_dialogs). A click that
// runs another dialog runs that dialog's script before it returns, so one
// script sequence covers nested dialogs.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/picture.h"

namespace kmx::plat::testing {

using DialogScript = std::function<void(Dialog*)>;

void script_dialog(DialogScript script);
size_t scripts_left();
int unscripted_dialogs();
// Every dialog run so far, by name, in the order they opened.
const std::vector<std::string>& dialogs_run();
// Forgets scripts, answers and records, the picture windows' too (call
// before each case).
void reset_dialogs();

// The user's actions; false (and nothing happens) when the control does not
// exist, is disabled, or the dialog has ended.
bool type_into(Dialog* d, int id, const std::string& text);   // replaces the text, notifies
bool click(Dialog* d, int id);          // buttons; radios check, check boxes toggle; notifies
bool select_row(Dialog* d, int id, int row);                   // notifies, -1 clears

enum class Key { Enter, Escape, Tab, Up, Down, Left, Right };
bool press_key(Dialog* d, Key k);
int focused_item(const Dialog* d);      // id of the control with the focus; -1 none

// Time passing: every running timer fires once, of d and of each dialog
// under it (the one that opened it, and so on), as on the desktop; the
// number fired.
int tick_timers(Dialog* d);
unsigned item_timer(const Dialog* d, int id);   // its interval; 0 none

// A preview pane's last frame as RGB (3 bytes a pixel, top row first) and
// the frames given to it so far.
struct PreviewShown {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    int frames = 0;
};
PreviewShown preview_shown(const Dialog* d, int id);

const DialogTemplate& dialog_template(const Dialog* d);
int repaints(const Dialog* d);
bool redraw_on(const Dialog* d, int id);

// The file-open dialog: answers queued in order; "" or no answer left = the
// user cancels.
void answer_file_dialog(const std::string& path);
struct FileRequest {
    std::string owner;                  // name of the owning dialog ("" for none)
    FileFilter filter;
    unsigned options;
};
const std::vector<FileRequest>& file_requests();

// Picture windows (platform/picture.h) run so far, in order, each with the
// last picture its job showed and the times it was drawn again.
struct PictureRecord {
    std::string title;
    int width, height;
    Picture last;
    int redraws;
};
const std::vector<PictureRecord>& picture_windows();

}  // namespace kmx::plat::testing
