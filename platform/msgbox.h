// msgbox.h -- message boxes with fixed texts and captions.
//
// Shown modally (Desktop: an SDL message box, over the owner if given; with
// no backend started, as the dialogs' toolkit shows one) and always written
// to stderr as "caption: text". Headless: recorded
// (testing::message_boxes) and answered with testing::set_message_box_answer
// (default: the first button).
#pragma once
#include <string>

namespace kmx::plat {

struct Window;

enum class BoxButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class BoxIcon { None, Information, Warning, Stop };
enum class BoxAnswer { Ok, Cancel, Yes, No };

BoxAnswer message_box(Window* owner, const std::string& text, const std::string& caption,
                      BoxButtons buttons = BoxButtons::Ok, BoxIcon icon = BoxIcon::None);

}  // namespace kmx::plat
