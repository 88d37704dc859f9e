// templates.cpp -- the settings dialogs as data: one record per control.
// Pixels at the desktop's usual 14-pixel font. Frames come before what they
// hold (drawn first); the order of the rest is the order Tab visits them.
#include "app/settings.h"

namespace kmx {

using plat::button;
using plat::check_box;
using plat::edit;
using plat::frame;
using plat::label;
using plat::list_box;
using plat::preview;
using plat::radio;

// Built on the first call and kept until the program ends, so the reference handed back stays good
// for as long as a dialog is open. The number after a radio's caption ties choices together: 1
// joins Random and Ordered, 2 joins Normal and Inverted, so a new choice must carry its group's
// number.
const plat::DialogTemplate& dialogpref_template() {
    // Positions are measured from the dialog, not from the enclosing frame: the preview at x 650,
    // 230 wide, ends at 880, inside the frame that runs from 640 to 890. The label with empty text
    // carries an id, unlike the other labels, so code can find it and fill it in.
    static const plat::DialogTemplate t{
        "DIALOGPREF",
        "Kalmirax",
        900,
        340,
        {
            frame("Preview", 640, 4, 250, 206),
            preview(pref::Preview, 650, 24, 230, 176),
            list_box(pref::List, 10, 10, 500, 186),
            button(pref::Add, "ADD", 522, 10, 108, 28),
            button(pref::Edit, "EDIT", 522, 44, 108, 28),
            button(pref::Delete, "DELETE", 522, 78, 108, 28),
            button(pref::Setup, "Setup", 522, 128, 108, 28),
            label("", 10, 200, 500, 22, 0, pref::Message),
            label("Speed", 10, 232, 100, 22),
            edit(pref::Speed, 10, 256, 60, 26),
            label("Seqence", 150, 232, 100, 22),
            radio(pref::Random, "Random", 1, 150, 256, 110, 24),
            radio(pref::Ordered, "Ordered", 1, 150, 282, 110, 24),
            label("Display", 290, 232, 100, 22),
            radio(pref::Normal, "Normal", 2, 290, 256, 110, 24),
            radio(pref::Inverted, "Inverted", 2, 290, 282, 110, 24),
            button(pref::Ok, "OK", 522, 232, 108, 28, plat::kDefault),
            button(pref::Cancel, "Cancel", 522, 266, 108, 28),
            button(pref::Help, "Help", 522, 300, 108, 28),
        },
    };
    return t;
}

// Two radio groups share this dialog: group 1 is the six screen animations, group 2 the three zoom
// factors. Giving a zoom choice the number 1 would make it compete with the screen animations.
// Arrayed is listed but disabled, so it keeps its place in the layout without being selectable.
const plat::DialogTemplate& cfgent_template() {
    // Frames nest here, so order matters twice: Object Animation comes before Zoom, Camera and
    // Light, and each of those before its own controls. The outer frame spans y 184 to 362 and the
    // inner ones end at 352; a taller inner frame needs the outer one, the buttons and the dialog
    // height moved with it.
    static const plat::DialogTemplate t{
        "CFGENT",
        "Add KMX File",
        520,
        410,
        {
            label("File", 10, 12, 40, 26),
            edit(cfgent::File, 52, 12, 356, 26, 0, kEntryNameMax),
            button(cfgent::Browse, "Browse", 418, 11, 92, 28),
            frame("Screen Animation", 10, 46, 500, 92),
            radio(cfgent::Bounce, "Bounce", 1, 22, 68, 150, 24),
            radio(cfgent::BounceReverse, "Bounce and Rev.", 1, 180, 68, 160, 24),
            radio(cfgent::Center, "Center", 1, 350, 68, 150, 24),
            radio(cfgent::Random, "Random", 1, 22, 98, 150, 24),
            radio(cfgent::Arrayed, "Arrayed", 1, 180, 98, 160, 24, plat::kDisabled),
            radio(cfgent::FullScreen, "Full screen", 1, 350, 98, 150, 24),
            label("Duration", 10, 148, 72, 26),
            edit(cfgent::Duration, 84, 148, 44, 26),
            label("Min.", 132, 148, 40, 26),
            label("X-size", 186, 148, 60, 26, plat::kAlignRight),
            edit(cfgent::SizeX, 250, 148, 60, 26),
            label("Y-size", 326, 148, 60, 26, plat::kAlignRight),
            edit(cfgent::SizeY, 390, 148, 60, 26),
            frame("Object Animation", 10, 184, 500, 178),
            check_box(cfgent::ObjectDefaults, "Use Object Defaults", 22, 206, 200, 24),
            frame("Zoom", 22, 236, 130, 116),
            radio(cfgent::ZoomNone, "None", 2, 34, 256, 100, 22),
            radio(cfgent::ZoomX2, "X2", 2, 34, 278, 100, 22),
            radio(cfgent::ZoomX3, "X3", 2, 34, 300, 100, 22),
            check_box(cfgent::ZoomFast, "Fast", 34, 324, 100, 22),
            frame("Camera", 162, 236, 170, 116),
            label("Start Angle", 170, 256, 94, 26),
            edit(cfgent::CameraAngle, 266, 256, 56, 26),
            label("Speed", 170, 286, 94, 26),
            edit(cfgent::CameraSpeed, 266, 286, 56, 26),
            label("Altitude", 170, 316, 94, 26),
            edit(cfgent::CameraAltitude, 266, 316, 56, 26),
            frame("Light", 342, 236, 160, 116),
            label("Start Angle", 350, 256, 94, 26),
            edit(cfgent::LightAngle, 444, 256, 52, 26),
            label("Speed", 350, 286, 94, 26),
            edit(cfgent::LightSpeed, 444, 286, 52, 26),
            label("Altitude", 350, 316, 94, 26),
            edit(cfgent::LightAltitude, 444, 316, 52, 26),
            button(cfgent::Ok, "OK", 230, 372, 88, 28, plat::kDefault),
            button(cfgent::Cancel, "Cancel", 326, 372, 88, 28),
            button(cfgent::Help, "Help", 422, 372, 88, 28),
        },
    };
    return t;
}

// Rows are 34 pixels apart, at y 12, 46 and 80, with the buttons at 116. Another row therefore
// means moving the buttons down by 34 and raising the dialog height from 154 to 188.
const plat::DialogTemplate& diaset_template() {
    static const plat::DialogTemplate t{
        "DIASET",
        "Kalmirax - Setup",
        520,
        154,
        {
            label("Install Directory", 10, 12, 134, 26),
            edit(diaset::InstallDirectory, 148, 12, 362, 26),
            label("Maps Directory", 10, 46, 134, 26),
            edit(diaset::MapsDirectory, 148, 46, 362, 26),
            label("Background Map", 10, 80, 134, 26),
            edit(diaset::BackgroundMap, 148, 80, 362, 26),
            button(diaset::Ok, "OK", 230, 116, 88, 28, plat::kDefault),
            button(diaset::Cancel, "Cancel", 326, 116, 88, 28),
            button(diaset::Help, "Help", 422, 116, 88, 28),
        },
    };
    return t;
}

}  // namespace kmx
