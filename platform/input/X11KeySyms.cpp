#include "X11KeySyms.h"

#include "VirtualKeys.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace {

struct Pair {
    int key;
    unsigned long keysym;
};

// Keys other than letters, digits, keypad digits and function keys. Where
// two keysyms share a virtual key the first one wins for injection.
constexpr Pair kPairs[] = {
    {vk::Back, XK_BackSpace},
    {vk::Tab, XK_Tab},
    {vk::Tab, XK_ISO_Left_Tab},
    {vk::Clear, XK_Clear},
    {vk::Return, XK_Return},
    {vk::Shift, XK_Shift_L},
    {vk::Control, XK_Control_L},
    {vk::Menu, XK_Alt_L},
    {vk::Pause, XK_Pause},
    {vk::CapsLock, XK_Caps_Lock},
    {vk::Escape, XK_Escape},
    {vk::Space, XK_space},
    {vk::PageUp, XK_Prior},
    {vk::PageDown, XK_Next},
    {vk::End, XK_End},
    {vk::Home, XK_Home},
    {vk::Left, XK_Left},
    {vk::Up, XK_Up},
    {vk::Right, XK_Right},
    {vk::Down, XK_Down},
    {vk::Print, XK_Print},
    {vk::Snapshot, XK_Print},
    {vk::Insert, XK_Insert},
    {vk::Delete, XK_Delete},
    {vk::LeftWin, XK_Super_L},
    {vk::RightWin, XK_Super_R},
    {vk::Apps, XK_Menu},
    {vk::Multiply, XK_KP_Multiply},
    {vk::Add, XK_KP_Add},
    {vk::Separator, XK_KP_Separator},
    {vk::Subtract, XK_KP_Subtract},
    {vk::Decimal, XK_KP_Decimal},
    {vk::Divide, XK_KP_Divide},
    {vk::NumLock, XK_Num_Lock},
    {vk::ScrollLock, XK_Scroll_Lock},
    {vk::LeftShift, XK_Shift_L},
    {vk::RightShift, XK_Shift_R},
    {vk::LeftControl, XK_Control_L},
    {vk::RightControl, XK_Control_R},
    {vk::LeftAlt, XK_Alt_L},
    {vk::RightAlt, XK_Alt_R},
    {vk::VolumeMute, XF86XK_AudioMute},
    {vk::VolumeDown, XF86XK_AudioLowerVolume},
    {vk::VolumeUp, XF86XK_AudioRaiseVolume},
    {vk::MediaNext, XF86XK_AudioNext},
    {vk::MediaPrevious, XF86XK_AudioPrev},
    {vk::MediaStop, XF86XK_AudioStop},
    {vk::MediaPlayPause, XF86XK_AudioPlay},
    {vk::OemSemicolon, XK_semicolon},
    {vk::OemPlus, XK_equal},
    {vk::OemComma, XK_comma},
    {vk::OemMinus, XK_minus},
    {vk::OemPeriod, XK_period},
    {vk::OemSlash, XK_slash},
    {vk::OemGrave, XK_grave},
    {vk::OemOpenBracket, XK_bracketleft},
    {vk::OemBackslash, XK_backslash},
    {vk::OemCloseBracket, XK_bracketright},
    {vk::OemQuote, XK_apostrophe},
    {vk::Oem102, XK_less},
};

}  // namespace

unsigned long X11KeySyms::keysymForVirtualKey(int key)
{
    if (key >= vk::LetterA && key <= vk::LetterA + 25)
        return XK_a + static_cast<unsigned long>(key - vk::LetterA);
    if (key >= vk::Digit0 && key <= vk::Digit0 + 9)
        return XK_0 + static_cast<unsigned long>(key - vk::Digit0);
    if (key >= vk::Numpad0 && key <= vk::Numpad0 + 9)
        return XK_KP_0 + static_cast<unsigned long>(key - vk::Numpad0);
    if (key >= vk::F1 && key <= vk::F1 + 23)
        return XK_F1 + static_cast<unsigned long>(key - vk::F1);
    for (const Pair& p : kPairs) {
        if (p.key == key)
            return p.keysym;
    }
    return 0;
}

int X11KeySyms::virtualKeyForKeysym(unsigned long keysym)
{
    if (keysym >= XK_a && keysym <= XK_z)
        return vk::LetterA + static_cast<int>(keysym - XK_a);
    if (keysym >= XK_A && keysym <= XK_Z)
        return vk::LetterA + static_cast<int>(keysym - XK_A);
    if (keysym >= XK_0 && keysym <= XK_9)
        return vk::Digit0 + static_cast<int>(keysym - XK_0);
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
        return vk::Numpad0 + static_cast<int>(keysym - XK_KP_0);
    if (keysym >= XK_F1 && keysym <= XK_F24)
        return vk::F1 + static_cast<int>(keysym - XK_F1);
    // The left/right-neutral keys come first in the table; a key found on
    // the keyboard is the left-hand one.
    for (const Pair& p : kPairs) {
        if (p.keysym == keysym && p.key != vk::Shift && p.key != vk::Control && p.key != vk::Menu)
            return p.key;
    }
    return -1;
}
