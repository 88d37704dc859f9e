// paint.cpp -- one frame (AppPaint) and the orderly end (AppExit).
#include <cstdlib>

#include "app/app.h"
#include "app/monitors.h"
#include "app/playlist.h"
#include "dib/framebuf.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "render/frame/frame.h"
#include "render/list/background.h"
#include "render/list/list.h"
#include "scene/model.h"
#include "scene/settings.h"

namespace kmx {

bool AppPaint(plat::Window* hwnd, void* hdc) {
    int sw = 0, sh = 0;
    plat::client_size(hwnd, &sw, &sh);

    // The whole screen, whatever its size (every monitor's).
    const bool clear = ftsw != 0;
    if (ftsw) {
        ftsw = 0;
        plat::fill_window(hwnd, 0, 0, sw, sh, 0);
    }

    anim_camera_step();
    if (file_no_obj > 0) {
        render(hdc);
        // The frame's rows are the surface's block rows (framebuf_rows).
        const bool rows = plat::surface_pixels(hdcImage) == yaddar[0] && plat::surface_height(hdcImage) == pich;
        plat::surface_changed(hdcImage, rows ? framechanges() : nullptr);
    }

    // Presentation: the picture unscaled at its place, clipped to the
    // window; a bouncing picture first blacks out where it was.
    if (amode == 1 || amode == 2) plat::fill_window(hwnd, prevpx, prevpy, prevpx + picw, prevpy + pich, 0);
    plat::copy_to_window(hwnd, hdcImage, currpx, currpy, picw, pich);
    plat::present(hwnd);
    monitors_present(clear);

    if (amode == 1 || amode == 2) playlist_bounce(sw, sh);
    return true;
}

void AppExit(plat::Window*) {
    if (maintime) plat::kill_timer(hwndApp, maintime);
    maintime = 0;
    if (nTimerRes) plat::end_timer_period(nTimerRes);
    keepbackground(nullptr);
    plat::destroy_surface(hdcImage);
    hdcImage = nullptr;
    image.dptr = nullptr;
    framebuf_rows(nullptr);
    plat::destroy_palette(hpalApp);
    hpalApp = nullptr;
    app_release_transa();
    deletebg();
    DibFree(bgmapraw);
    bgmapraw = nullptr;
    deletefilestruct();
    deleterenlstruct();
    plat::end_process(0);
}

}  // namespace kmx
