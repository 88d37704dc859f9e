// preview.cpp -- the preview pane's frames: the scene switch and the frame
// tick of the saver, into a frame buffer of the preview's own.
#include "app/preview.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "app/anim/anim.h"
#include "app/settings.h"
#include "dib/framebuf.h"
#include "platform/palette.h"
#include "render/frame/frame.h"
#include "render/list/background.h"
#include "render/list/list.h"
#include "scene/model.h"
#include "scene/reader.h"
#include "scene/report.h"
#include "scene/settings.h"

namespace kmx {

namespace {

struct Preview {
    std::string key;                    // file and parameters of what plays
    bool loaded = false;
    int w = 0, h = 0;
    std::vector<uint8_t> frame, marks;  // bottom row first, as the saver's bitmap
    std::vector<uint8_t> shown;         // top row first, for the pane
};

Preview& pv() {
    static Preview p;
    return p;
}

// A scene's complaints (a map not found) are no boxes over the settings
// and never end the program: the scene is not shown, the pane stays black.
void quiet_box(const char*, const char*) {}
void keep_running(int) {}

void release_scene() {
    deletefilestruct();
    deleterenlstruct();
    deletebg();
    pv().loaded = false;
}

// What the preview borrows of the saver's state for one frame.
class Borrowed {
public:
    explicit Borrowed(bool entry) : entry_(entry) {
        w_ = picw, h_ = pich;
        rows_ = yaddar[0];
        transa_ = transa;
        orientation_ = Orientation;
        box_ = kmx_message_box;
        fatal_ = kmx_fatal_exit;
        if (entry_) params_ = entry_parameters();
        kmx_message_box = quiet_box;
        kmx_fatal_exit = keep_running;
        Orientation = 1;
    }
    ~Borrowed() {
        if (entry_) entrypm_apply(params_.c_str());
        kmx_message_box = box_;
        kmx_fatal_exit = fatal_;
        Orientation = orientation_;
        framebuf_attach(w_, h_, rows_, transa_);
    }
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;

private:
    bool entry_;
    int w_, h_, orientation_;
    uint8_t* rows_;
    uint8_t* transa_;
    std::string params_;
    void (*box_)(const char*, const char*);
    void (*fatal_)(int);
};

// The scene switch of the saver, at the pane's size.
void start(const std::string& file, int pane_w, int pane_h) {
    Preview& p = pv();
    release_scene();
    // Full screen is the pane's whole size, as it is the screen's in the saver.
    int w = amode == 6 ? pane_w : dsizex, h = amode == 6 ? pane_h : dsizey;
    fit_frame(w, h, pane_w, pane_h);
    frame_size_rule(w, h);             // larger than the pane only below 16 x 4
    p.w = w, p.h = h;
    p.frame.assign(size_t(w) * size_t(h), 0);
    p.marks.assign(size_t(w) * size_t(h), 0);
    p.shown.assign(size_t(w) * size_t(h), 0);
    framebuf_attach(w, h, p.frame.data(), p.marks.data());
    // The camera's start keeps within the tilt the field of view leaves.
    calcmaxt();
    if (file.empty()) return;
    openpath = scene_directory(file);
    if (readfile(file.c_str()) != kReadOk || file_no_obj <= 0) return;
    anim_entry_start();
    if (sbackground == 2) createbg();
    else calcmaxt();
    p.loaded = true;
}

}  // namespace

void preview_frame(plat::Dialog* d, int id, int pane_w, int pane_h, const std::string& file,
                   const std::string& params, bool params_are_globals) {
    Preview& p = pv();
    Borrowed borrowed(!params_are_globals);
    if (!params_are_globals) {
        entrypm_apply(params.c_str());
        // Hand-edited values are held to the dialog's ranges, as the saver holds them.
        entrypm_limit(kEntryFields, false);
    }
    const std::string key = file + '\n' + entry_parameters();
    if (key != p.key) {
        p.key = key;
        start(file, pane_w, pane_h);
    } else {
        framebuf_attach(p.w, p.h, p.frame.data(), p.marks.data());
    }
    if (p.loaded) {
        anim_camera_step();
        render(nullptr);
    }
    for (int y = 0; y < p.h; y++) {
        const uint8_t* row = p.frame.data() + size_t(p.h - 1 - y) * size_t(p.w);
        std::copy(row, row + p.w, p.shown.begin() + std::ptrdiff_t(size_t(y) * size_t(p.w)));
    }
    plat::Colour palette[plat::kPaletteSize];
    for (int i = 0; i < plat::kPaletteSize; i++)
        palette[i] = {peEntry[i].peRed, peEntry[i].peGreen, peEntry[i].peBlue, 0};
    plat::set_preview_frame(d, id, p.w, p.h, p.shown.data(), palette);
    if (p.loaded) anim_zoom_light_step();
}

void preview_stop() {
    release_scene();
    Preview& p = pv();
    p = Preview{};
}

}  // namespace kmx
