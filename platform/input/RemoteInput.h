#pragma once
// Injection of pointer, wheel, keyboard and touch input into this machine's
// desktop, and the little the remote-input service reads back (held keys,
// pointer position, cursor shape).
//
// Keys are named by virtual-key numbers (VirtualKeys.h); pointer moves use
// absolute coordinates normalised to 0..65535 over the primary screen, so
// the caller never needs to know the platform's own units.
#include <cstdint>
#include <vector>

class RemoteInput {
public:
    // Flags of one mouse input. Several may be combined in one input.
    enum MouseFlag : unsigned {
        MouseMove = 0x0001,
        LeftDown = 0x0002,
        LeftUp = 0x0004,
        RightDown = 0x0008,
        RightUp = 0x0010,
        MiddleDown = 0x0020,
        MiddleUp = 0x0040,
        VerticalWheel = 0x0800,    // wheel > 0 scrolls up (away from the user)
        HorizontalWheel = 0x1000,  // wheel > 0 scrolls right
        MoveAbsolute = 0x8000,     // with MouseMove: dx, dy are normalised
    };

    struct MouseInput {
        int dx = 0;
        int dy = 0;
        int wheel = 0;  // eighths of a degree, 120 per notch
        unsigned flags = 0;
    };

    // Flags of one keyboard input.
    enum KeyFlag : unsigned {
        KeyUp = 0x0002,
        KeyUnicode = 0x0004,  // type the UTF-16 unit in `unit`; `key` is unused
    };

    struct KeyInput {
        int key = 0;             // virtual key
        char16_t unit = 0;       // UTF-16 code unit for KeyUnicode
        unsigned flags = 0;
    };

    // Keyboard layouts virtualKeyForCharacter() can look in.
    enum class Layout { Current, UsEnglish };

    // Shapes the cursor of the desktop can have, numbered as Qt numbers
    // its cursor shapes; Other stands for anything without a match here.
    enum class CursorKind : int {
        Arrow = 0,
        UpArrow = 1,
        Cross = 2,
        Wait = 3,
        IBeam = 4,
        SizeVertical = 5,
        SizeHorizontal = 6,
        SizeBDiagonal = 7,
        SizeFDiagonal = 8,
        SizeAll = 9,
        Hidden = 10,
        PointingHand = 13,
        Forbidden = 14,
        WhatsThis = 15,
        Busy = 16,
        Other = -1,
    };

    // One contact of a touch injection. Pointer flags and the mask take the
    // values of the TouchPointer* and TouchMask* constants below.
    struct TouchContact {
        int contactId = 0;
        int x = 0;  // pixel on the primary screen
        int y = 0;
        unsigned pointerFlags = 0;
        unsigned mask = 0;
        unsigned pressure = 0;  // 0..1024
        int left = 0, top = 0, right = 0, bottom = 0;  // contact area, pixels
    };
    static constexpr unsigned TouchPointerDown = 0x10000;
    static constexpr unsigned TouchPointerUpdate = 0x20000;
    static constexpr unsigned TouchPointerUp = 0x40000;
    static constexpr unsigned TouchPointerInRange = 0x0002;
    static constexpr unsigned TouchPointerInContact = 0x0004;
    static constexpr unsigned TouchMaskContactArea = 0x1;
    static constexpr unsigned TouchMaskPressure = 0x4;

    virtual ~RemoteInput() = default;

    // Whether the desktop could be reached at all.
    virtual bool isAvailable() const = 0;

    // Injects one mouse input; returns how many inputs were injected (0 or 1).
    virtual int sendMouse(const MouseInput& input) = 0;
    // Injects keyboard inputs in order; returns how many were injected. A
    // text unit's key-down counts once its character is typed (a surrogate
    // pair counts both halves then); its key-up always counts.
    virtual int sendKeys(const std::vector<KeyInput>& inputs) = 0;
    // Code of the last failure of an injection, 0 for none.
    virtual int lastError() const = 0;
    // The older single-call mouse injection, kept as a second try when
    // sendMouse() injected nothing: x, y are normalised like MouseInput.
    virtual void legacyMouseEvent(unsigned flags, int x, int y, int wheel) = 0;

    // Lets go of every key and button this layer pressed and has not let go
    // of yet (keys it added itself, such as a Shift for a character, too).
    virtual void releaseHeld() = 0;

    // Whether the key (or the mouse button 0x01, 0x02, 0x04) is held.
    virtual bool isKeyDown(int virtualKey) = 0;
    // The key that types ch in the layout: virtual key in the low byte, the
    // shift state it needs (1 Shift, 2 Control, 4 Alt) in the high byte;
    // -1 when no key types it.
    virtual int virtualKeyForCharacter(char16_t ch, Layout layout) = 0;

    // Pointer position in pixels of the primary screen; false when unknown.
    virtual bool cursorPosition(int* x, int* y) = 0;
    // Shape of the cursor the desktop shows now.
    virtual CursorKind cursorKind() = 0;

    // Whether touch injection exists on this machine.
    virtual bool touchAvailable() const = 0;
    // Prepares touch injection for up to maxContacts contacts.
    virtual bool initializeTouch(int maxContacts) = 0;
    // Injects count contacts at once.
    virtual bool injectTouch(const TouchContact* contacts, int count) = 0;
};
