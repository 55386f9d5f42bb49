#include "X11RemoteInput.h"

#include "KeymapChangePace.h"
#include "UsKeyboardLayout.h"
#include "VirtualKeys.h"
#include "X11CursorNames.h"
#include "X11KeySyms.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>
#include <cmath>
#include <cstdlib>
#include <list>
#include <mutex>

// X11 headers last: their macros (None, Bool, Status...) would clash with
// names in the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

namespace {

constexpr int kWheelStep = 120;     // one notch
constexpr int kMaxNotchesPerInput = 10;
constexpr int kMaxSpareKeycodes = 8;
// Keymap changes: at most this many in any 100 ms, and at most this many
// characters of one call that need one; the others are not typed.
constexpr int kMappingChangesPer100Ms = 4;
constexpr int kMaxRemapsPerCall = 100;

// Buttons of the X core pointer.
constexpr unsigned kButtonLeft = 1;
constexpr unsigned kButtonMiddle = 2;
constexpr unsigned kButtonRight = 3;
constexpr unsigned kWheelUp = 4;
constexpr unsigned kWheelDown = 5;
constexpr unsigned kWheelLeft = 6;
constexpr unsigned kWheelRight = 7;

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

bool isHighSurrogate(char16_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}

bool isLowSurrogate(char16_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace

struct X11RemoteInput::Private {
    Display* display = nullptr;
    bool xtest = false;
    bool xfixes = false;
    int lastError = 0;

    // Wheel amounts below one notch, kept until they add up to one.
    int verticalRest = 0;
    int horizontalRest = 0;

    // A high surrogate waiting for its low half.
    char16_t pendingHigh = 0;

    // Keycodes without symbols that text borrows. A spare keeps its keysym
    // until it is needed for another one, most recently used first, so a
    // character typed again needs no new mapping, and clients that read
    // the keymap late still find the keysym of a key press they are
    // handling.
    struct Spare {
        KeyCode keycode;
        KeySym keysym;  // NoSymbol while free
    };
    std::list<Spare> spares;

    // What this layer pressed and has not released.
    std::set<KeyCode> keysDown;
    std::set<unsigned> buttonsDown;

    KeymapChangePace mappingPace{kMappingChangesPer100Ms, 100};
    int remapsLeft = kMaxRemapsPerCall;

    mutable std::mutex mutex;

    static int64_t steadyMs()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }

    Rect primaryScreen() const
    {
        Rect r;
        const Window root = DefaultRootWindow(display);
        int count = 0;
        if (XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count)) {
            int pick = -1;
            for (int i = 0; i < count; ++i) {
                if (monitors[i].primary) {
                    pick = i;
                    break;
                }
            }
            if (pick < 0 && count > 0)
                pick = 0;
            if (pick >= 0)
                r = {monitors[pick].x, monitors[pick].y, monitors[pick].width, monitors[pick].height};
            XRRFreeMonitors(monitors);
        }
        if (r.width <= 0 || r.height <= 0) {
            const int screen = DefaultScreen(display);
            r = {0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
        }
        return r;
    }

    // Normalised 0..65535 to a pixel of the primary screen: the inverse of
    // n = p * 65535 / (size - 1) + 0.5.
    static int toPixel(int normalised, int origin, int size)
    {
        const double p = std::round(static_cast<double>(normalised) * (size - 1) / 65535.0);
        return origin + static_cast<int>(p);
    }

    bool usable()
    {
        if (!display) {
            lastError = ErrorNoDisplay;
            return false;
        }
        if (!xtest) {
            lastError = ErrorNoXTest;
            return false;
        }
        return true;
    }

    // Notes what is held down and what is let go of.
    template <typename T>
    static void noteHeld(std::set<T>& held, T what, bool down)
    {
        if (down)
            held.insert(what);
        else
            held.erase(what);
    }

    void button(unsigned number, bool down)
    {
        XTestFakeButtonEvent(display, number, down ? True : False, CurrentTime);
        noteHeld(buttonsDown, number, down);
    }

    void key(KeyCode keycode, bool down)
    {
        XTestFakeKeyEvent(display, keycode, down ? True : False, CurrentTime);
        noteHeld(keysDown, keycode, down);
    }

    void releaseHeld()
    {
        for (const KeyCode k : std::set<KeyCode>(keysDown))
            key(k, false);
        for (const unsigned b : std::set<unsigned>(buttonsDown))
            button(b, false);
        XSync(display, False);
    }

    void click(unsigned number, int times)
    {
        for (int i = 0; i < times; ++i) {
            button(number, true);
            button(number, false);
        }
    }

    // Turns wheel units into notches; the part below one notch waits for more.
    static int notches(int& rest, int amount)
    {
        rest += std::clamp(amount, -kWheelStep * kMaxNotchesPerInput, kWheelStep * kMaxNotchesPerInput);
        const int n = rest / kWheelStep;
        rest -= n * kWheelStep;
        return n;
    }

    void findSpareKeycodes()
    {
        int minKeycode = 0, maxKeycode = 0;
        XDisplayKeycodes(display, &minKeycode, &maxKeycode);
        int perKeycode = 0;
        const int count = maxKeycode - minKeycode + 1;
        KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(minKeycode), count, &perKeycode);
        if (!map)
            return;
        for (int kc = maxKeycode; kc >= minKeycode && static_cast<int>(spares.size()) < kMaxSpareKeycodes; --kc) {
            const KeySym* syms = map + static_cast<long>(kc - minKeycode) * perKeycode;
            const bool empty = std::all_of(syms, syms + perKeycode, [](KeySym s) { return s == NoSymbol; });
            if (empty)
                spares.push_back({static_cast<KeyCode>(kc), NoSymbol});
        }
        XFree(map);
    }

    void mapSpare(KeyCode keycode, KeySym keysym)
    {
        KeySym syms[2] = {keysym, keysym};  // the same on both levels: Shift does not matter
        XChangeKeyboardMapping(display, keycode, 2, syms, 1);
        XSync(display, False);
    }

    // Waits until the keymap may change again.
    void awaitMappingTurn()
    {
        for (int64_t wait = mappingPace.waitBefore(steadyMs()); wait > 0; wait = mappingPace.waitBefore(steadyMs()))
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        mappingPace.changed(steadyMs());
    }

    void restoreSpares()
    {
        for (Spare& s : spares) {
            if (s.keysym != NoSymbol) {
                mapSpare(s.keycode, NoSymbol);
                s.keysym = NoSymbol;
            }
        }
    }

    // A spare keycode that types keysym, mapping the least recently used one
    // when none does yet; 0 when there are no spares.
    KeyCode spareFor(KeySym keysym)
    {
        if (spares.empty())
            return 0;
        for (auto it = spares.begin(); it != spares.end(); ++it) {
            if (it->keysym == keysym) {
                spares.splice(spares.begin(), spares, it);
                return spares.front().keycode;
            }
        }
        if (remapsLeft <= 0)
            return 0;
        --remapsLeft;
        auto last = std::prev(spares.end());
        spares.splice(spares.begin(), spares, last);
        Spare& s = spares.front();
        s.keysym = keysym;
        awaitMappingTurn();
        mapSpare(s.keycode, keysym);
        return s.keycode;
    }

    static KeySym keysymForCodePoint(char32_t cp)
    {
        switch (cp) {
        case U'\r':
        case U'\n':
            return XK_Return;
        case U'\t':
            return XK_Tab;
        case U'\b':
            return XK_BackSpace;
        default:
            break;
        }
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0))
            return NoSymbol;
        return xkb_utf32_to_keysym(cp);
    }

    // Types one character, whatever the layout: its own key (with Shift when
    // it sits on the second level) or else a spare keycode mapped to it.
    // Whether the character was typed: it is not when no keysym names it,
    // or when it needs a spare and there is none (or no remap is left).
    bool typeCodePoint(char32_t cp)
    {
        const KeySym keysym = keysymForCodePoint(cp);
        if (keysym == NoSymbol)
            return false;
        KeyCode keycode = XKeysymToKeycode(display, keysym);
        bool shift = false;
        if (keycode) {
            if (XkbKeycodeToKeysym(display, keycode, 0, 0) != keysym) {
                shift = XkbKeycodeToKeysym(display, keycode, 0, 1) == keysym;
                if (!shift)
                    keycode = 0;
            }
        }
        if (!keycode)
            keycode = spareFor(keysym);
        if (!keycode)
            return false;
        const KeyCode shiftKey = XKeysymToKeycode(display, XK_Shift_L);
        const bool addShift = shift && shiftKey && !keysDown.count(shiftKey);
        if (addShift)
            key(shiftKey, true);
        key(keycode, true);
        key(keycode, false);
        if (addShift)
            key(shiftKey, false);
        XSync(display, False);
        return true;
    }

    // How many UTF-16 units this unit typed: a high surrogate waits for its
    // low half (0 now, 2 when the pair is typed); a high surrogate that no
    // low half followed is lost.
    int typeUnit(char16_t unit)
    {
        if (isHighSurrogate(unit)) {
            pendingHigh = unit;
            return 0;
        }
        if (isLowSurrogate(unit)) {
            if (!pendingHigh)
                return 0;  // half a character types nothing
            const char32_t cp = 0x10000 + ((static_cast<char32_t>(pendingHigh) - 0xD800) << 10) + (unit - 0xDC00);
            pendingHigh = 0;
            return typeCodePoint(cp) ? 2 : 0;
        }
        pendingHigh = 0;
        return typeCodePoint(unit) ? 1 : 0;
    }

    bool keycodeDown(KeyCode keycode)
    {
        char keys[32] = {};
        XQueryKeymap(display, keys);
        return (keys[keycode / 8] >> (keycode % 8)) & 1;
    }

    bool pointer(int* rootX, int* rootY, unsigned* mask)
    {
        Window root = 0, child = 0;
        int wx = 0, wy = 0, rx = 0, ry = 0;
        unsigned m = 0;
        if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rx, &ry, &wx, &wy, &m))
            return false;
        if (rootX)
            *rootX = rx;
        if (rootY)
            *rootY = ry;
        if (mask)
            *mask = m;
        return true;
    }

    int keyForCharacterInKeymap(char16_t ch)
    {
        if (isHighSurrogate(ch) || isLowSurrogate(ch))
            return -1;
        int minKeycode = 0, maxKeycode = 0;
        XDisplayKeycodes(display, &minKeycode, &maxKeycode);
        int perKeycode = 0;
        KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(minKeycode), maxKeycode - minKeycode + 1,
                                          &perKeycode);
        if (!map)
            return -1;
        int result = -1;
        const int levels = std::min(perKeycode, 2);  // the two levels of the first group
        for (int kc = minKeycode; kc <= maxKeycode && result < 0; ++kc) {
            const KeySym* syms = map + static_cast<long>(kc - minKeycode) * perKeycode;
            for (int level = 0; level < levels; ++level) {
                if (syms[level] == NoSymbol || xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(syms[level])) != ch)
                    continue;
                const int key = X11KeySyms::virtualKeyForKeysym(syms[0]);
                if (key >= 0) {
                    result = (level == 1 ? 0x100 : 0) | key;
                    break;
                }
            }
        }
        XFree(map);
        return result;
    }
};

X11RemoteInput::X11RemoteInput(const char* displayName) : d(new Private)
{
    d->display = XOpenDisplay(displayName);
    if (!d->display)
        return;
    int event = 0, error = 0, major = 0, minor = 0;
    d->xtest = XTestQueryExtension(d->display, &event, &error, &major, &minor);
    // Cursor names need XFixes 2.
    if (XFixesQueryExtension(d->display, &event, &error)) {
        major = 2;
        minor = 0;
        XFixesQueryVersion(d->display, &major, &minor);
        d->xfixes = major >= 2;
    }
    d->findSpareKeycodes();
}

X11RemoteInput::~X11RemoteInput()
{
    if (!d->display)
        return;
    std::lock_guard<std::mutex> lock(d->mutex);
    d->restoreSpares();
    XCloseDisplay(d->display);
}

bool X11RemoteInput::isAvailable() const
{
    return d->display && d->xtest;
}

int X11RemoteInput::sendMouse(const MouseInput& input)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (!d->usable())
        return 0;
    const unsigned f = input.flags;
    if (f & MouseMove) {
        if (f & MoveAbsolute) {
            const Rect screen = d->primaryScreen();
            const int nx = std::clamp(input.dx, 0, 65535);
            const int ny = std::clamp(input.dy, 0, 65535);
            XTestFakeMotionEvent(d->display, -1, Private::toPixel(nx, screen.x, screen.width),
                                 Private::toPixel(ny, screen.y, screen.height), CurrentTime);
        } else {
            XTestFakeRelativeMotionEvent(d->display, input.dx, input.dy, CurrentTime);
        }
    }
    if (f & LeftDown)
        d->button(kButtonLeft, true);
    if (f & LeftUp)
        d->button(kButtonLeft, false);
    if (f & RightDown)
        d->button(kButtonRight, true);
    if (f & RightUp)
        d->button(kButtonRight, false);
    if (f & MiddleDown)
        d->button(kButtonMiddle, true);
    if (f & MiddleUp)
        d->button(kButtonMiddle, false);
    if (f & VerticalWheel) {
        const int n = Private::notches(d->verticalRest, input.wheel);
        d->click(n > 0 ? kWheelUp : kWheelDown, std::abs(n));
    }
    if (f & HorizontalWheel) {
        const int n = Private::notches(d->horizontalRest, input.wheel);
        d->click(n > 0 ? kWheelRight : kWheelLeft, std::abs(n));
    }
    XSync(d->display, False);
    d->lastError = 0;
    return 1;
}

int X11RemoteInput::sendKeys(const std::vector<KeyInput>& inputs)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (!d->usable())
        return 0;
    d->remapsLeft = kMaxRemapsPerCall;
    int sent = 0;
    for (const KeyInput& in : inputs) {
        const bool up = in.flags & KeyUp;
        if (in.flags & KeyUnicode) {
            // The character is typed whole on its key-down unit; its key-up
            // is nothing more to send, and counts.
            if (up)
                ++sent;
            else
                sent += d->typeUnit(in.unit);
            continue;
        }
        const KeySym keysym = X11KeySyms::keysymForVirtualKey(in.key);
        const KeyCode keycode = keysym ? XKeysymToKeycode(d->display, keysym) : 0;
        if (!keycode)
            continue;
        d->key(keycode, !up);
        ++sent;
    }
    XSync(d->display, False);
    d->lastError = 0;
    return sent;
}

int X11RemoteInput::lastError() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->lastError;
}

void X11RemoteInput::legacyMouseEvent(unsigned flags, int x, int y, int wheel)
{
    MouseInput input;
    input.dx = x;
    input.dy = y;
    input.wheel = wheel;
    input.flags = flags;
    sendMouse(input);
}

void X11RemoteInput::releaseHeld()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (!d->usable())
        return;
    d->releaseHeld();
}

bool X11RemoteInput::isKeyDown(int virtualKey)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (!d->display)
        return false;
    unsigned buttonMask = 0;
    switch (virtualKey) {
    case vk::LeftButton:
        buttonMask = Button1Mask;
        break;
    case vk::RightButton:
        buttonMask = Button3Mask;
        break;
    case vk::MiddleButton:
        buttonMask = Button2Mask;
        break;
    default:
        break;
    }
    if (buttonMask) {
        unsigned mask = 0;
        return d->pointer(nullptr, nullptr, &mask) && (mask & buttonMask);
    }
    const KeySym keysym = X11KeySyms::keysymForVirtualKey(virtualKey);
    const KeyCode keycode = keysym ? XKeysymToKeycode(d->display, keysym) : 0;
    return keycode && d->keycodeDown(keycode);
}

int X11RemoteInput::virtualKeyForCharacter(char16_t ch, Layout layout)
{
    if (layout == Layout::UsEnglish)
        return UsKeyboardLayout::virtualKeyForCharacter(ch);
    std::lock_guard<std::mutex> lock(d->mutex);
    if (!d->display)
        return -1;
    return d->keyForCharacterInKeymap(ch);
}

bool X11RemoteInput::cursorPosition(int* x, int* y)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (!d->display)
        return false;
    int rx = 0, ry = 0;
    if (!d->pointer(&rx, &ry, nullptr))
        return false;
    const Rect screen = d->primaryScreen();
    if (x)
        *x = rx - screen.x;
    if (y)
        *y = ry - screen.y;
    return true;
}

RemoteInput::CursorKind X11RemoteInput::cursorKind()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (!d->display || !d->xfixes)
        return CursorKind::Other;
    XFixesCursorImage* image = XFixesGetCursorImage(d->display);
    if (!image)
        return CursorKind::Other;
    CursorKind shape = X11CursorNames::shapeForName(image->name);
    if (shape == CursorKind::Other) {
        // A cursor whose every pixel is transparent is a hidden cursor.
        const long count = static_cast<long>(image->width) * image->height;
        bool blank = true;
        for (long i = 0; i < count && blank; ++i)
            blank = ((image->pixels[i] >> 24) & 0xFF) == 0;
        if (blank)
            shape = CursorKind::Hidden;
    }
    XFree(image);
    return shape;
}

bool X11RemoteInput::touchAvailable() const
{
    return false;
}

bool X11RemoteInput::initializeTouch(int)
{
    return false;
}

bool X11RemoteInput::injectTouch(const TouchContact*, int)
{
    return false;
}

int X11RemoteInput::spareKeycodeCount() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return static_cast<int>(d->spares.size());
}
