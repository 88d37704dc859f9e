// report.h -- how the renderer library tells the user something.
//
// The renderer never includes the platform layer, so the few messages it
// shows in a box ("Map Not Found(2)" while loading a scene, "Map Not
// Found" for a missing background) and the program end that follows a
// missing map go through these two hooks. The application points them at
// its message box and its exit at start-up; the defaults print the message
// on stderr ("caption: text") and call std::exit. Tests and the kmx tool
// replace them to record the message and to keep running.
//
// When kmx_fatal_exit returns (a hook that does not end the program), the
// caller gives up the operation cleanly instead: readfile rejects the scene.
#pragma once

namespace kmx {

extern void (*kmx_message_box)(const char* text, const char* caption);
extern void (*kmx_fatal_exit)(int status);

// The defaults, for hooks that want to chain to them.
void kmx_default_message_box(const char* text, const char* caption);
void kmx_default_fatal_exit(int status);

}  // namespace kmx
