// app.h -- the shell of kalmirax: start-up, the main window's procedure, the
// frame tick, the frame-buffer rebuild, presentation and the orderly end.
//
// Everything runs on the one UI thread inside AppWndProc, driven by the
// message loop of WinMain. The frame buffer's globals (picw, pich, yaddar,
// transa, Orientation, iminv, peEntry) are in dib/framebuf.h, file_no_obj in
// scene/model.h, the playlist's in app/playlist.h; this header owns the rest
// of the shell's state.
#pragma once
#include <cstdint>
#include <string>

#include "dib/utils.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/palette.h"
#include "platform/surface.h"
#include "platform/window.h"

namespace kmx {

inline constexpr const char* szAppName = "KALMIRAX";     // window class and icon name
using plat::kIniFile;                                    // in plat::windows_directory()
#ifdef _WIN32
inline constexpr const char* kProgramFile = "kalmirax.exe";  // in instdir, for the restart
#else
inline constexpr const char* kProgramFile = "kalmirax";  // in instdir, for the restart
#endif
constexpr unsigned kFrameTimer = 1;                      // id of the frame timer
constexpr uint32_t kRestartAfter = 10800000u;            // three hours, ms

// The frame bitmap as described to the platform.
struct rgbquad_s {
    uint8_t rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
struct image_s {
    BITMAPINFOHEADER bi;
    rgbquad_s aColors[256];
    uint8_t* dptr;                      // the pixel block (row y at dptr + y*picw)
};
extern image_s image;
extern plat::Surface* hdcImage;         // the frame surface; null until the first rebuild

// The system palette as read when the frame bitmap is first made.
struct logical_palette_s {
    uint16_t Version;                   // 0x300
    uint16_t NumberOfEntries;           // 256
    plat::Colour aEntries[256];
};
extern logical_palette_s LogicalPalette;

extern plat::Window* hwndApp;           // the main window
extern plat::Palette* hpalApp;          // the halftone palette
extern int noproc;                      // 1 in settings mode
extern int Configuring;                 // 1: the settings dialog ended; the next message closes
extern int bypassd;                     // 1: a switch is pending, the frame buffer not rebuilt: draw nothing
extern int ftsw;                        // 1: black out the whole screen before the next frame
extern int ftan;                        // 1: the next tick performs the first scene switch
extern int fAppActive;                  // last activation state (word parameter)
extern int ftmc;                        // mouse moves ignored so far, 0..2
extern unsigned maintime;               // id returned when the frame timer was started
extern unsigned nTimerRes;              // timer resolution asked for, ms
extern plat::TimerCaps tc;              // timer device limits
extern uint32_t FirstTime;              // tick count when the window was created
extern uint32_t LastTime;               // tick count of the last scene switch
extern uint32_t diffTime;               // scratch: elapsed ms

// The program's entry: the command line as one string (the arguments after
// the program name joined by single blanks). Returns the exit code.
int WinMain(const std::string& szCmdLine);
// Start-up in its fixed order; false ends the program.
bool AppInit(const std::string& szCmdLine);
long AppWndProc(plat::Window* hwnd, plat::Msg msg, uintptr_t wParam, intptr_t lParam);
// Draws and presents one frame (hdc is not used for drawing). Always true.
bool AppPaint(plat::Window* hwnd, void* hdc);
// Releases everything and ends the process with status 0.
void AppExit(plat::Window* hwnd);

// Sets every system palette slot to black, so that the halftone palette
// realised next takes the slots in its own order.
void ClearSystemPalette();

// Runs the settings dialog "DIALOGPREF" modally over owner; returns when it
// has ended. Its closing step sets Configuring to 1 (and, after OK, writes
// the INI). Defined by the settings dialog.
int Dialogpref_run(plat::Window* owner);

// ---- rules the shell applies, exposed for the playlist and for tests ----

// The frame timer's period for aspeed frames per second: trunc(1.0f /
// aspeed * 1000.0f) in single precision, aspeed below 1 taken as 1, and at
// least 1 ms (above 1000 frames per second the rule gives 0).
unsigned frame_interval(int aspeed);
// Stops / (re)starts timer kFrameTimer on hwndApp with frame_interval(aspeed)
// (the scene switch stops it while it loads and starts it again).
void frame_timer_stop();
void frame_timer_start();

// The standard pseudo-random generator of the shell and the playlist:
// values 0..32767, seeded at window creation with the tick count.
void srand15(unsigned seed);
int rand15();

// Puts every global of the shell back to its value at process start
// (tests call it before each case; the platform is not touched).
void app_reset();

// transa as the rebuild makes it: the previous plane released, picw*pich bytes
// allocated (null when memory runs out); and its release at the end.
uint8_t* app_allocate_transa(size_t bytes);
void app_release_transa();

}  // namespace kmx
