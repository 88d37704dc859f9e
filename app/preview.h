// preview.h -- the playlist dialog's preview pane: an entry playing as the
// saver plays it (the same scene reader, renderer and animation), each frame
// rendered at the size that fits the pane, aspect kept.
//
// The saver's drawing state is process-wide; in settings mode nothing else
// draws, so the preview borrows it for the length of one frame and gives it
// back: the frame buffer's globals, the orientation and, when the entry is
// not the one being edited, the entry parameters the dialogs edit. Nothing
// reaches the INI and nothing the dialogs' OK or Cancel read changes.
#pragma once
#include <string>

#include "platform/dialog.h"

namespace kmx {

// One frame of the entry file + params (an "EntryPM" string) into the pane
// id of d, pane_w x pane_h pixels. A different entry than the last frame's
// starts it afresh (loaded, fitted, the animation from its start). When
// params_are_globals the entry parameters are the globals as they stand
// (an entry being edited) and params only tells that they changed. An
// entry that cannot be loaded shows black.
void preview_frame(plat::Dialog* d, int id, int pane_w, int pane_h, const std::string& file,
                   const std::string& params, bool params_are_globals);

// Releases the scene and the frames of the preview (the dialog ends).
void preview_stop();

}  // namespace kmx
