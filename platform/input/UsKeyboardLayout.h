#pragma once
// The US-English keyboard: which key, with which shift state, types a
// character. The fallback when the machine's own layout has no key for it.
namespace UsKeyboardLayout {

// Virtual key in the low byte, shift state in the high byte (1 = Shift,
// 2 = Control); -1 when no key of the layout types ch.
int virtualKeyForCharacter(char16_t ch);

}  // namespace UsKeyboardLayout
