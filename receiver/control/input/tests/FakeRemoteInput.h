#pragma once
// A recording stand-in for the injection layer, for the cases no desktop
// can show (touch, failing injection) and for exact input records.
#include "RemoteInput.h"

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class FakeRemoteInput : public RemoteInput {
public:
    struct Touch {
        std::vector<TouchContact> contacts;
    };

    // What was injected, in order.
    std::vector<MouseInput> mice;
    std::vector<std::vector<KeyInput>> keyCalls;
    struct Legacy {
        unsigned flags;
        int x, y, wheel;
    };
    std::vector<Legacy> legacy;
    std::vector<Touch> touches;
    int touchInitCalls = 0;
    // Every mouse and keyboard input in order: "move", "press", "release",
    // "key", "text" (a text input's key-up half and other flags are left out).
    std::vector<std::string> order;
    // Looks at the cursor's shape so far.
    std::atomic<int> cursorLooks{0};
    // When not -2, the shape every look sees (set from any thread).
    std::atomic<int> shownKind{-2};

    // How it answers.
    int mouseResult = 1;
    bool touch = false;
    bool touchInitResult = true;
    std::set<int> held;
    int cursorX = 0, cursorY = 0;
    std::vector<CursorKind> kinds;  // one per cursorKind() call, the last one repeats
    std::map<char16_t, int> currentLayout;
    std::map<char16_t, int> usLayout;

    bool nothingInjected() const
    {
        return mice.empty() && keyCalls.empty() && legacy.empty() && touches.empty();
    }

    bool isAvailable() const override { return true; }
    // What the injected input holds down now: virtual keys, and the mouse
    // buttons as 0x01 left, 0x02 right, 0x04 middle.
    std::set<int> down;
    int releaseHeldCalls = 0;

    void releaseHeld() override
    {
        ++releaseHeldCalls;
        if (!down.empty())
            order.push_back("release-held");
        down.clear();
    }
    int sendMouse(const MouseInput& input) override
    {
        mice.push_back(input);
        const struct {
            unsigned press, release;
            int button;
        } buttons[] = {{LeftDown, LeftUp, 0x01}, {RightDown, RightUp, 0x02}, {MiddleDown, MiddleUp, 0x04}};
        for (const auto& b : buttons) {
            if (input.flags & b.press)
                down.insert(b.button);
            if (input.flags & b.release)
                down.erase(b.button);
        }
        if (input.flags & MouseMove)
            order.push_back("move");
        if (input.flags & (LeftDown | RightDown | MiddleDown))
            order.push_back("press");
        if (input.flags & (LeftUp | RightUp | MiddleUp))
            order.push_back("release");
        return mouseResult;
    }
    // Keyboard calls so far, readable from any thread.
    std::atomic<int> keyCallCount{0};

    // Called at the start of every keyboard call, on the injecting thread.
    std::function<void()> onSendKeys;

    int sendKeys(const std::vector<KeyInput>& inputs) override
    {
        if (onSendKeys)
            onSendKeys();
        keyCalls.push_back(inputs);
        ++keyCallCount;
        for (const KeyInput& k : inputs) {
            if (!(k.flags & KeyUnicode) && k.key) {
                if (k.flags & KeyUp)
                    down.erase(k.key);
                else
                    down.insert(k.key);
            }
            if (!(k.flags & KeyUp) || !(k.flags & KeyUnicode))
                order.push_back(k.flags & KeyUnicode ? "text" : "key");
        }
        return static_cast<int>(inputs.size());
    }
    int lastError() const override { return mouseResult ? 0 : 5; }
    void legacyMouseEvent(unsigned flags, int x, int y, int wheel) override { legacy.push_back({flags, x, y, wheel}); }
    bool isKeyDown(int virtualKey) override { return held.count(virtualKey) > 0; }
    int virtualKeyForCharacter(char16_t ch, Layout layout) override
    {
        const auto& table = layout == Layout::Current ? currentLayout : usLayout;
        const auto it = table.find(ch);
        return it == table.end() ? -1 : it->second;
    }
    bool cursorPosition(int* x, int* y) override
    {
        *x = cursorX;
        *y = cursorY;
        return true;
    }
    CursorKind cursorKind() override
    {
        ++cursorLooks;
        if (shownKind.load() != -2)
            return static_cast<CursorKind>(shownKind.load());
        if (kinds.empty())
            return CursorKind::Arrow;
        const CursorKind k = kinds.front();
        if (kinds.size() > 1)
            kinds.erase(kinds.begin());
        return k;
    }
    bool touchAvailable() const override { return touch; }
    bool initializeTouch(int) override
    {
        ++touchInitCalls;
        return touchInitResult;
    }
    bool injectTouch(const TouchContact* contacts, int count) override
    {
        touches.push_back({std::vector<TouchContact>(contacts, contacts + count)});
        return true;
    }
};
