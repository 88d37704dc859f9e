// picture_fltk.cpp -- the picture window on the desktop: an FLTK window
// that draws the core's picture.
#include "platform/desktop.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>

namespace kmx::plat {

namespace {

class PictureView final : public Fl_Double_Window {
public:
    explicit PictureView(const PictureWindow* w)
        : Fl_Double_Window(w->width, w->height, w->title.c_str()), w_(w) {
        color(FL_WHITE);
        // Fl_Double_Window's constructor makes itself the current group; without end(), widgets
        // the job creates later would become its children.
        end();
    }

protected:
    void draw() override {
        for (const PictureFill& f : w_->picture.fills) {
            fl_color(f.r, f.g, f.b);
            fl_rectf(f.x0, f.y0, f.x1 - f.x0, f.y1 - f.y0);
        }
        for (const PictureFrame& f : w_->picture.frames) {
            fl_draw_box(FL_DOWN_FRAME, f.x, f.y, f.w, f.h, FL_WHITE);
            fl_color(FL_BLACK);
            fl_font(FL_HELVETICA, 14);
            // fl_draw wants the baseline while label_y is the top: with height 16 and descent 3, a
            // label_y of 20 draws at 33. Both measures depend on the font set just above.
            fl_draw(f.label.c_str(), f.label_x, f.label_y + fl_height() - fl_descent());
        }
    }

private:
    const PictureWindow* w_;
};

struct Run {
    PictureWindow* window;
    PictureView* view;
    const PictureJob* job;
    // Stays -1 if the window is closed before the job starts.
    int result = -1;
};

void run_job(void* data) {
    auto* r = static_cast<Run*>(data);
    r->result = (*r->job)(r->window);
    // Hiding the last shown window is what lets Fl::run return.
    r->view->hide();
}

}  // namespace

int desktop::run_picture_window(PictureWindow* w, unsigned delay_ms, const PictureJob& job) {
    PictureView view(w);
    w->native = &view;
    Run run{w, &view, &job};
    view.show();
    Fl::add_timeout(delay_ms / 1000.0, run_job, &run);
    Fl::run();
    // A window closed before the delay leaves the timeout pending, with a pointer to this frame's
    // run.
    Fl::remove_timeout(run_job, &run);
    w->native = nullptr;
    return run.result;
}

void desktop::picture_changed(PictureWindow* w, bool now) {
    static_cast<PictureView*>(w->native)->redraw();
    // The job may not return to the loop for a while, so the redraw is forced out here.
    if (now) Fl::flush();
}

}  // namespace kmx::plat
