// X11 remote input against an Xvfb of the test's own, watched through a
// second client: a plain X window that records what reaches it, and the
// server's own pointer and keymap state.
#include "VirtualKeys.h"
#include "X11RemoteInput.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

namespace {

constexpr int kWidth = 2560;
constexpr int kHeight = 1440;

XvfbServer* g_xvfb = nullptr;

// A second client with one window over the whole screen that records key
// presses and button presses.
class Probe {
public:
    Probe()
    {
        display = XOpenDisplay(g_xvfb->display().c_str());
        if (!display)
            return;
        const int screen = DefaultScreen(display);
        window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, kWidth, kHeight, 0, 0, 0);
        XSelectInput(display, window, KeyPressMask | ButtonPressMask | ExposureMask);
        XMapRaised(display, window);
        XSync(display, False);
        waitFor(Expose, 1);
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
    }
    ~Probe()
    {
        if (display)
            XCloseDisplay(display);
    }

    // Waits up to 3 s until count events of the type arrived; returns them.
    std::vector<XEvent> waitFor(int type, size_t count)
    {
        std::vector<XEvent> got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (got.size() < count && std::chrono::steady_clock::now() < end) {
            while (XPending(display)) {
                XEvent e;
                XNextEvent(display, &e);
                if (e.type == type)
                    got.push_back(e);
            }
            if (got.size() < count)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return got;
    }

    // Events of the type that arrive within a short while (for "nothing").
    std::vector<XEvent> drain(int type)
    {
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::vector<XEvent> got;
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == type)
                got.push_back(e);
        }
        return got;
    }

    void pointer(int* x, int* y, unsigned* mask)
    {
        Window root, child;
        int wx, wy;
        XQueryPointer(display, DefaultRootWindow(display), &root, &child, x, y, &wx, &wy, mask);
    }

    bool keycodeDown(KeySym keysym)
    {
        const KeyCode kc = XKeysymToKeycode(display, keysym);
        char keys[32] = {};
        XQueryKeymap(display, keys);
        return kc && ((keys[kc / 8] >> (kc % 8)) & 1);
    }

    Display* display = nullptr;
    Window window = 0;
};

class X11RemoteInputTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_xvfb = new XvfbServer;
        ASSERT_TRUE(g_xvfb->start(kWidth, kHeight)) << "Xvfb could not be started";
    }
    static void TearDownTestSuite()
    {
        delete g_xvfb;
        g_xvfb = nullptr;
    }
    void SetUp() override
    {
        ASSERT_FALSE(g_xvfb->display().empty());
        input = std::make_unique<X11RemoteInput>(g_xvfb->display().c_str());
        ASSERT_TRUE(input->isAvailable());
        probe = std::make_unique<Probe>();
        ASSERT_NE(probe->display, nullptr);
    }

    void moveTo(int nx, int ny)
    {
        RemoteInput::MouseInput m;
        m.dx = nx;
        m.dy = ny;
        m.flags = RemoteInput::MouseMove | RemoteInput::MoveAbsolute;
        ASSERT_EQ(input->sendMouse(m), 1);
    }

    int mouse(unsigned flags, int wheel = 0)
    {
        RemoteInput::MouseInput m;
        m.flags = flags;
        m.wheel = wheel;
        return input->sendMouse(m);
    }

    int key(int virtualKey, bool up)
    {
        return input->sendKeys({{virtualKey, 0, up ? unsigned(RemoteInput::KeyUp) : 0u}});
    }

    std::unique_ptr<X11RemoteInput> input;
    std::unique_ptr<Probe> probe;
};

TEST_F(X11RemoteInputTest, AbsoluteMovesLandOnThePixelTheNormalisedPositionNames)
{
    struct Case {
        int nx, ny, px, py;
    };
    // n = p * 65535 / (size - 1) + 0.5, truncated, and back.
    const Case cases[] = {
        {0, 0, 0, 0},
        {32780, 32790, 1280, 720},
        {65535, 65535, kWidth - 1, kHeight - 1},
        {26, 46, 1, 1},
        {70000, -5, kWidth - 1, 0},  // outside the range: the screen's edge
    };
    for (const Case& c : cases) {
        moveTo(c.nx, c.ny);
        int x = -1, y = -1;
        unsigned mask = 0;
        probe->pointer(&x, &y, &mask);
        EXPECT_EQ(x, c.px) << c.nx;
        EXPECT_EQ(y, c.py) << c.ny;
        int cx = -1, cy = -1;
        ASSERT_TRUE(input->cursorPosition(&cx, &cy));
        EXPECT_EQ(cx, c.px);
        EXPECT_EQ(cy, c.py);
    }
}

TEST_F(X11RemoteInputTest, ButtonsPressAndReleaseTheMatchingXButtonAndShowAsHeld)
{
    struct Case {
        unsigned down, up;
        int virtualKey;
        unsigned xButton, xMask;
    };
    const Case cases[] = {
        {RemoteInput::LeftDown, RemoteInput::LeftUp, vk::LeftButton, 1, Button1Mask},
        {RemoteInput::RightDown, RemoteInput::RightUp, vk::RightButton, 3, Button3Mask},
        {RemoteInput::MiddleDown, RemoteInput::MiddleUp, vk::MiddleButton, 2, Button2Mask},
    };
    moveTo(32768, 32768);
    for (const Case& c : cases) {
        ASSERT_EQ(mouse(c.down), 1);
        const auto presses = probe->waitFor(ButtonPress, 1);
        ASSERT_EQ(presses.size(), 1u);
        EXPECT_EQ(presses[0].xbutton.button, c.xButton);
        int x, y;
        unsigned mask = 0;
        probe->pointer(&x, &y, &mask);
        EXPECT_TRUE(mask & c.xMask);
        EXPECT_TRUE(input->isKeyDown(c.virtualKey));

        ASSERT_EQ(mouse(c.up), 1);
        probe->pointer(&x, &y, &mask);
        EXPECT_FALSE(mask & c.xMask);
        EXPECT_FALSE(input->isKeyDown(c.virtualKey));
    }
}

TEST_F(X11RemoteInputTest, WheelTurnsEveryHundredTwentyUnitsIntoOneNotch)
{
    moveTo(32768, 32768);
    struct Case {
        unsigned flag;
        std::vector<int> amounts;
        std::vector<unsigned> buttons;
    };
    const Case cases[] = {
        {RemoteInput::VerticalWheel, {120}, {4}},
        {RemoteInput::VerticalWheel, {-240}, {5, 5}},
        {RemoteInput::VerticalWheel, {40, 40, 40}, {4}},  // small steps add up
        {RemoteInput::HorizontalWheel, {120}, {7}},       // right
        {RemoteInput::HorizontalWheel, {-120}, {6}},      // left
        {RemoteInput::VerticalWheel, {0}, {}},
        // No more than ten notches in one input, and nothing of the rest
        // waits for the next one.
        {RemoteInput::VerticalWheel, {INT_MAX}, std::vector<unsigned>(10, 4)},
        {RemoteInput::VerticalWheel, {INT_MIN}, std::vector<unsigned>(10, 5)},
        {RemoteInput::HorizontalWheel, {INT_MAX, -120}, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 6}},
    };
    for (const Case& c : cases) {
        for (int a : c.amounts)
            ASSERT_EQ(mouse(c.flag, a), 1);
        const auto presses = c.buttons.empty() ? probe->drain(ButtonPress) : probe->waitFor(ButtonPress, c.buttons.size());
        std::vector<unsigned> got;
        for (const XEvent& e : presses)
            got.push_back(e.xbutton.button);
        EXPECT_EQ(got, c.buttons);
    }
    // Nothing left over once the notches are used up.
    EXPECT_TRUE(probe->drain(ButtonPress).empty());
}

TEST_F(X11RemoteInputTest, KeysAreHeldUntilReleasedAsTheKeymapShows)
{
    struct Case {
        int virtualKey;
        KeySym keysym;
    };
    const Case cases[] = {
        {vk::LeftShift, XK_Shift_L}, {vk::LeftControl, XK_Control_L}, {vk::LeftAlt, XK_Alt_L},
        {vk::LeftWin, XK_Super_L},   {vk::LetterA + 2, XK_c},         {vk::Add, XK_KP_Add},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(key(c.virtualKey, false), 1) << c.virtualKey;
        EXPECT_TRUE(probe->keycodeDown(c.keysym)) << c.virtualKey;
        EXPECT_TRUE(input->isKeyDown(c.virtualKey)) << c.virtualKey;
        ASSERT_EQ(key(c.virtualKey, true), 1);
        EXPECT_FALSE(probe->keycodeDown(c.keysym)) << c.virtualKey;
        EXPECT_FALSE(input->isKeyDown(c.virtualKey)) << c.virtualKey;
    }
    // A key without a keysym injects nothing.
    EXPECT_EQ(key(0, false), 0);
}

TEST_F(X11RemoteInputTest, CharactersFindTheirUnshiftedKeyAndShiftState)
{
    struct Case {
        char16_t ch;
        RemoteInput::Layout layout;
        int expected;
    };
    using L = RemoteInput::Layout;
    const Case cases[] = {
        {u'a', L::Current, 0x41},     {u'A', L::Current, 0x141},   {u'!', L::Current, 0x131},
        {u'1', L::Current, 0x31},     {u',', L::Current, 0xBC},    {u'*', L::Current, 0x138},
        {u' ', L::Current, 0x20},     {u'\u00e9', L::Current, -1}, {u'\u00e9', L::UsEnglish, -1},
        {u'"', L::UsEnglish, 0x1DE},  {u'~', L::UsEnglish, 0x1C0}, {u'z', L::UsEnglish, 0x5A},
    };
    for (const Case& c : cases)
        EXPECT_EQ(input->virtualKeyForCharacter(c.ch, c.layout), c.expected) << int(c.ch);
}

TEST_F(X11RemoteInputTest, TextTypesAnyCharacterAndGivesTheSpareKeycodesBack)
{
    ASSERT_GT(input->spareKeycodeCount(), 2);
    // a, é (Latin-1, no key on the US map), 中, and U+1D11E as a surrogate pair.
    const std::u16string text = u"a\u00e9\u4e2d\U0001D11E";
    std::vector<RemoteInput::KeyInput> inputs;
    for (char16_t unit : text) {
        inputs.push_back({0, unit, RemoteInput::KeyUnicode});
        inputs.push_back({0, unit, RemoteInput::KeyUnicode | RemoteInput::KeyUp});
    }
    EXPECT_EQ(input->sendKeys(inputs), static_cast<int>(inputs.size()));

    const auto presses = probe->waitFor(KeyPress, 4);
    ASSERT_EQ(presses.size(), 4u);
    std::vector<KeySym> keysyms;
    std::vector<KeyCode> used;
    for (const XEvent& e : presses) {
        // The spares keep their keysym after the key press.
        keysyms.push_back(XkbKeycodeToKeysym(probe->display, static_cast<KeyCode>(e.xkey.keycode), 0, 0));
        used.push_back(static_cast<KeyCode>(e.xkey.keycode));
    }
    EXPECT_EQ(keysyms, (std::vector<KeySym>{XK_a, XK_eacute, 0x01004E2D, 0x0101D11E}));

    // A low surrogate without its high half types nothing, and says so.
    EXPECT_EQ(input->sendKeys({{0, 0xDD1E, RemoteInput::KeyUnicode}}), 0);
    EXPECT_TRUE(probe->drain(KeyPress).empty());

    input.reset();
    int per = 0;
    for (size_t i = 1; i < used.size(); ++i) {
        KeySym* syms = XGetKeyboardMapping(probe->display, used[i], 1, &per);
        ASSERT_NE(syms, nullptr);
        for (int k = 0; k < per; ++k)
            EXPECT_EQ(syms[k], static_cast<KeySym>(NoSymbol)) << int(used[i]);
        XFree(syms);
    }
}

// What this layer pressed goes up on releaseHeld, Shift and button
// included; a key that another client (the room's own keyboard) holds
// stays down.
TEST_F(X11RemoteInputTest, ReleaseHeldLetsGoOfExactlyWhatThisLayerPressed)
{
    moveTo(32768, 32768);
    Display* room = probe->display;
    const KeyCode roomKey = XKeysymToKeycode(room, XK_b);
    XTestFakeKeyEvent(room, roomKey, True, CurrentTime);
    XSync(room, False);
    ASSERT_EQ(mouse(RemoteInput::LeftDown), 1);
    ASSERT_EQ(input->sendKeys({{vk::LeftShift, 0, 0}, {vk::LeftControl, 0, 0}, {'A', 0, 0}}), 3);
    int x, y;
    unsigned mask = 0;
    probe->pointer(&x, &y, &mask);
    ASSERT_TRUE(mask & Button1Mask);
    for (const KeySym k : {XK_Shift_L, XK_Control_L, XK_a})
        ASSERT_TRUE(probe->keycodeDown(k)) << k;

    input->releaseHeld();
    probe->pointer(&x, &y, &mask);
    EXPECT_FALSE(mask & Button1Mask);
    for (const KeySym k : {XK_Shift_L, XK_Control_L, XK_a})
        EXPECT_FALSE(probe->keycodeDown(k)) << k;
    EXPECT_TRUE(probe->keycodeDown(XK_b)) << "a key another client holds was let go";
    // Once more it lets go of nothing.
    input->releaseHeld();
    EXPECT_TRUE(probe->keycodeDown(XK_b));
    XTestFakeKeyEvent(room, roomKey, False, CurrentTime);
    XSync(room, False);

    // Text adds Shift for each character on the second level and lets go
    // of it right after: every such character comes shifted, and once the
    // text is typed this layer holds no Shift it could let go of later.
    probe->drain(KeyPress);
    const auto typeText = [&](const std::u16string& text) {
        std::vector<RemoteInput::KeyInput> inputs;
        for (char16_t unit : text) {
            inputs.push_back({0, unit, RemoteInput::KeyUnicode});
            inputs.push_back({0, unit, RemoteInput::KeyUnicode | RemoteInput::KeyUp});
        }
        return input->sendKeys(inputs) == static_cast<int>(inputs.size());
    };
    ASSERT_TRUE(typeText(u"ABC"));
    const auto typed = probe->waitFor(KeyPress, 6);
    std::vector<KeySym> letters;
    for (const XEvent& e : typed) {
        const KeySym sym = XkbKeycodeToKeysym(probe->display, static_cast<KeyCode>(e.xkey.keycode), 0, 0);
        if (sym == XK_Shift_L)
            continue;
        letters.push_back(sym);
        EXPECT_TRUE(e.xkey.state & ShiftMask) << "a capital came without Shift: " << sym;
    }
    EXPECT_EQ(letters, (std::vector<KeySym>{XK_a, XK_b, XK_c}));
    EXPECT_FALSE(probe->keycodeDown(XK_Shift_L)) << "the text left Shift down";
    const KeyCode roomShift = XKeysymToKeycode(room, XK_Shift_L);
    XTestFakeKeyEvent(room, roomShift, True, CurrentTime);
    XSync(room, False);
    input->releaseHeld();
    EXPECT_TRUE(probe->keycodeDown(XK_Shift_L)) << "the room's Shift was let go after text was typed";
    XTestFakeKeyEvent(room, roomShift, False, CurrentTime);
    XSync(room, False);

    // A Shift the sender holds stays down through its text, and is this
    // layer's to let go of.
    ASSERT_EQ(key(vk::LeftShift, false), 1);
    ASSERT_TRUE(typeText(u"A"));
    EXPECT_TRUE(probe->keycodeDown(XK_Shift_L)) << "the sender's Shift was let go by its text";
    input->releaseHeld();
    EXPECT_FALSE(probe->keycodeDown(XK_Shift_L));
}

// Text that needs keysyms the layout lacks changes the keymap a few times
// per 100 ms at most, and one call remaps at most 100 characters.
TEST_F(X11RemoteInputTest, TextTheLayoutLacksChangesTheKeymapAtAPace)
{
    std::vector<RemoteInput::KeyInput> inputs;
    for (char16_t ch = 0x4E00; ch < 0x4E00 + 150; ++ch) {
        inputs.push_back({0, ch, RemoteInput::KeyUnicode});
        inputs.push_back({0, ch, RemoteInput::KeyUnicode | RemoteInput::KeyUp});
    }
    const auto start = std::chrono::steady_clock::now();
    // The 50 characters past the remaps are not typed, and not counted.
    EXPECT_EQ(input->sendKeys(inputs), static_cast<int>(inputs.size()) - 50);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // 100 changes at four per 100 ms take at least 2.4 s.
    EXPECT_GE(ms, 2400) << "the keymap changed faster than its pace";
    XSync(probe->display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    size_t presses = 0;
    while (XPending(probe->display)) {
        XEvent e;
        XNextEvent(probe->display, &e);
        presses += e.type == KeyPress;
    }
    EXPECT_EQ(presses, 100u);
}

TEST_F(X11RemoteInputTest, CursorKindComesFromTheCursorNameOrABlankImage)
{
    Display* dpy = probe->display;
    const Window root = DefaultRootWindow(dpy);
    auto windowWith = [&](Cursor cursor, int x) {
        Window w = XCreateSimpleWindow(dpy, root, x, 0, 100, 100, 0, 0, 0);
        XDefineCursor(dpy, w, cursor);
        XMapRaised(dpy, w);
        return w;
    };
    const Cursor named = XCreateFontCursor(dpy, XC_xterm);
    XFixesSetCursorName(dpy, named, "xterm");
    const Cursor hand = XCreateFontCursor(dpy, XC_hand2);
    XFixesSetCursorName(dpy, hand, "pointer");
    const Cursor unnamed = XCreateFontCursor(dpy, XC_pirate);
    const Pixmap empty = XCreatePixmap(dpy, root, 1, 1, 1);
    XColor black{};
    const Cursor blank = XCreatePixmapCursor(dpy, empty, empty, &black, &black, 0, 0);
    windowWith(named, 0);
    windowWith(hand, 200);
    windowWith(unnamed, 400);
    windowWith(blank, 600);
    XSync(dpy, False);

    struct Case {
        int x;
        RemoteInput::CursorKind kind;
    };
    const Case cases[] = {
        {50, RemoteInput::CursorKind::IBeam},
        {250, RemoteInput::CursorKind::PointingHand},
        {450, RemoteInput::CursorKind::Other},
        {650, RemoteInput::CursorKind::Hidden},
    };
    for (const Case& c : cases) {
        // n for pixel x: x * 65535 / 2559 + 0.5
        moveTo(static_cast<int>(c.x * 65535.0f / (kWidth - 1) + 0.5f), static_cast<int>(50 * 65535.0f / (kHeight - 1) + 0.5f));
        EXPECT_EQ(input->cursorKind(), c.kind) << c.x;
    }
}

TEST(X11RemoteInputWithoutDisplay, InjectsNothingAndSaysWhy)
{
    X11RemoteInput input(":65000");
    EXPECT_FALSE(input.isAvailable());
    RemoteInput::MouseInput m;
    m.flags = RemoteInput::LeftDown;
    EXPECT_EQ(input.sendMouse(m), 0);
    EXPECT_EQ(input.lastError(), X11RemoteInput::ErrorNoDisplay);
    EXPECT_EQ(input.sendKeys({{vk::Space, 0, 0}}), 0);
    EXPECT_FALSE(input.isKeyDown(vk::Space));
    int x, y;
    EXPECT_FALSE(input.cursorPosition(&x, &y));
    EXPECT_EQ(input.cursorKind(), RemoteInput::CursorKind::Other);
    EXPECT_FALSE(input.touchAvailable());
    EXPECT_EQ(input.virtualKeyForCharacter(u'"', RemoteInput::Layout::UsEnglish), 0x1DE);
}

}  // namespace
