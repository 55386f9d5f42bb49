#pragma once
// Virtual-key numbers: the key names remote input messages are turned into
// before injection. Letters and digits are their upper-case ASCII codes.
namespace vk {

constexpr int LeftButton = 0x01;
constexpr int RightButton = 0x02;
constexpr int MiddleButton = 0x04;
constexpr int Back = 0x08;
constexpr int Tab = 0x09;
constexpr int Clear = 0x0C;
constexpr int Return = 0x0D;
constexpr int Shift = 0x10;
constexpr int Control = 0x11;
constexpr int Menu = 0x12;  // Alt
constexpr int Pause = 0x13;
constexpr int CapsLock = 0x14;
constexpr int Escape = 0x1B;
constexpr int Space = 0x20;
constexpr int PageUp = 0x21;
constexpr int PageDown = 0x22;
constexpr int End = 0x23;
constexpr int Home = 0x24;
constexpr int Left = 0x25;
constexpr int Up = 0x26;
constexpr int Right = 0x27;
constexpr int Down = 0x28;
constexpr int Print = 0x2A;
constexpr int Snapshot = 0x2C;
constexpr int Insert = 0x2D;
constexpr int Delete = 0x2E;
constexpr int Digit0 = 0x30;  // .. 0x39
constexpr int LetterA = 0x41;  // .. 0x5A
constexpr int LeftWin = 0x5B;
constexpr int RightWin = 0x5C;
constexpr int Apps = 0x5D;
constexpr int Numpad0 = 0x60;  // .. 0x69
constexpr int Multiply = 0x6A;
constexpr int Add = 0x6B;
constexpr int Separator = 0x6C;
constexpr int Subtract = 0x6D;
constexpr int Decimal = 0x6E;
constexpr int Divide = 0x6F;
constexpr int F1 = 0x70;  // .. F24 = 0x87
constexpr int NumLock = 0x90;
constexpr int ScrollLock = 0x91;
constexpr int LeftShift = 0xA0;
constexpr int RightShift = 0xA1;
constexpr int LeftControl = 0xA2;
constexpr int RightControl = 0xA3;
constexpr int LeftAlt = 0xA4;
constexpr int RightAlt = 0xA5;
constexpr int VolumeMute = 0xAD;
constexpr int VolumeDown = 0xAE;
constexpr int VolumeUp = 0xAF;
constexpr int MediaNext = 0xB0;
constexpr int MediaPrevious = 0xB1;
constexpr int MediaStop = 0xB2;
constexpr int MediaPlayPause = 0xB3;
// Punctuation keys, named by what they type on a US keyboard.
constexpr int OemSemicolon = 0xBA;
constexpr int OemPlus = 0xBB;  // = and +
constexpr int OemComma = 0xBC;
constexpr int OemMinus = 0xBD;
constexpr int OemPeriod = 0xBE;
constexpr int OemSlash = 0xBF;
constexpr int OemGrave = 0xC0;
constexpr int OemOpenBracket = 0xDB;
constexpr int OemBackslash = 0xDC;
constexpr int OemCloseBracket = 0xDD;
constexpr int OemQuote = 0xDE;
constexpr int Oem102 = 0xE2;  // the extra key beside left Shift

}  // namespace vk
