#include "UsKeyboardLayout.h"

#include "VirtualKeys.h"

namespace {

constexpr int kShift = 0x100;
constexpr int kControl = 0x200;

struct Punctuation {
    char16_t plain;
    char16_t shifted;
    int key;
};

// Keys that type one character alone and another with Shift.
constexpr Punctuation kPunctuation[] = {
    {u';', u':', vk::OemSemicolon},  {u'=', u'+', vk::OemPlus},   {u',', u'<', vk::OemComma},
    {u'-', u'_', vk::OemMinus},      {u'.', u'>', vk::OemPeriod}, {u'/', u'?', vk::OemSlash},
    {u'`', u'~', vk::OemGrave},      {u'[', u'{', vk::OemOpenBracket},
    {u'\\', u'|', vk::OemBackslash}, {u']', u'}', vk::OemCloseBracket},
    {u'\'', u'"', vk::OemQuote},
};

// Shifted digits, from 0 to 9.
constexpr char16_t kShiftedDigits[] = u")!@#$%^&*(";

}  // namespace

int UsKeyboardLayout::virtualKeyForCharacter(char16_t ch)
{
    if (ch >= u'a' && ch <= u'z')
        return vk::LetterA + (ch - u'a');
    if (ch >= u'A' && ch <= u'Z')
        return kShift | (vk::LetterA + (ch - u'A'));
    if (ch >= u'0' && ch <= u'9')
        return vk::Digit0 + (ch - u'0');
    for (int i = 0; i < 10; ++i) {
        if (kShiftedDigits[i] == ch)
            return kShift | (vk::Digit0 + i);
    }
    for (const Punctuation& p : kPunctuation) {
        if (p.plain == ch)
            return p.key;
        if (p.shifted == ch)
            return kShift | p.key;
    }
    switch (ch) {
    case u' ':
        return vk::Space;
    case u'\t':
        return vk::Tab;
    case u'\r':
        return vk::Return;
    case u'\n':
        return kControl | vk::Return;
    case u'\b':
        return vk::Back;
    default:
        return -1;
    }
}
