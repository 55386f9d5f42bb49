#pragma once
// A recording stand-in for the injection layer, for the cases no desktop
// can show (touch, failing injection) and for exact input records.
#include "RemoteInput.h"

#include <map>
#include <set>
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
    int sendMouse(const MouseInput& input) override
    {
        mice.push_back(input);
        return mouseResult;
    }
    int sendKeys(const std::vector<KeyInput>& inputs) override
    {
        keyCalls.push_back(inputs);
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
