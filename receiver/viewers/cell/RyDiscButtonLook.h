#pragma once
#include <QString>

#include <initializer_list>
#include <utility>

// The look of the buttons that lie over a cast's picture (a cell's close
// and full-screen buttons, the wall's menu button): a dark disc with a
// light ring under the white icon, so that a button shows over a white
// slide as well as over a black screen, and the pointer on it changes
// nothing of that.
namespace RyDiscButtonLook {

// A button's style sheet: for each state (a pseudo-state such as
// ":pressed", ":checked:pressed", or "" for the normal look) the icon it
// shows, all on the same disc. States later in the list win over earlier
// ones of the same weight.
QString styleSheet(std::initializer_list<std::pair<const char*, const char*>> icons);

}  // namespace RyDiscButtonLook
