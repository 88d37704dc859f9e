// window.cpp -- "Kalmirax Setup": 240 blue bands, the progress box, and the
// "Ready to Install" question, drawn with FLTK.
#include "setup/window.h"

#include <cstdio>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include "setup/install.h"

namespace kmx::setup {

namespace {

class SetupWindow final : public Fl_Double_Window, public SetupScreen {
public:
    SetupWindow() : Fl_Double_Window(kWindowWidth, kWindowHeight, "Kalmirax Setup") {
        color(FL_WHITE);
        end();
    }

    void set_progress(int step) override {
        step_ = step;
        redraw();
        Fl::flush();
    }
    void redraw() override { Fl_Double_Window::redraw(); }

    bool ask_ok_cancel(const std::string& text, const std::string& caption) override {
        fl_message_title(caption.c_str());
        fl_message_icon()->label("i");
        // fl_choice numbers its buttons from the right; Escape gives 0.
        return fl_choice("%s", "Cancel", "OK", nullptr, text.c_str()) == 1;
    }

protected:
    void draw() override {
        for (const Fill& f : window_fills(step_)) {
            fl_color(f.r, f.g, f.b);
            fl_rectf(f.x0, f.y0, f.x1 - f.x0, f.y1 - f.y0);
        }
        if (step_ >= 0) {
            // The old box was an edit control: a sunken white field.
            fl_draw_box(FL_DOWN_FRAME, kBoxX, kBoxY, kBoxW, kBoxH, FL_WHITE);
            fl_color(FL_BLACK);
            fl_font(FL_HELVETICA, 14);
            fl_draw("Install Progress", kBoxX + 50, kBoxY + 5 + fl_height() - fl_descent());
        }
    }

private:
    int step_ = -1;
};

struct Run {
    SetupWindow* window;
    Installer* installer;
    bool installed = false;
};

void first_tick(void* data) {
    auto* r = static_cast<Run*>(data);
    r->installed = r->installer->run();
    r->window->hide();
}

}  // namespace

int run_with_window(const std::string& srcdir, const std::string& todir) {
    // FLTK ends the program when it cannot reach a display: ask first.
    Display* x = XOpenDisplay(nullptr);
    if (!x) {
        std::fprintf(stderr, "kalmirax-setup: cannot open the display (for an installation without "
                             "one: kalmirax-setup --target DIR --yes)\n");
        return 1;
    }
    fl_open_display(x);
    Fl::scheme("gtk+");
    SetupWindow window;
    DialogUi ui(&window);
    Installer installer(&ui);
    installer.srcdir = srcdir;
    installer.todir = todir;
    Run run{&window, &installer};
    window.show();
    Fl::add_timeout(0.5, first_tick, &run);
    Fl::run();
    return run.installed ? 0 : 1;
}

}  // namespace kmx::setup
