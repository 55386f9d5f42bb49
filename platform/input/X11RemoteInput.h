#pragma once
#include "RemoteInput.h"

#include <memory>

// Remote input on an X11 desktop: XTest for pointer, wheel and keys, the
// keymap and pointer queries for held state, XFixes for the cursor shape.
// Text that no key of the layout types goes through spare keycodes that
// are mapped to the wanted keysym on demand and given back on destruction.
// Touch injection does not exist here.
//
// It keeps its own connection to the display and serialises every call,
// so it may be used from any thread.
class X11RemoteInput : public RemoteInput {
public:
    // Error codes of lastError().
    static constexpr int ErrorNoDisplay = 1;
    static constexpr int ErrorNoXTest = 2;

    // display: an X display name; nullptr takes $DISPLAY.
    explicit X11RemoteInput(const char* display = nullptr);
    ~X11RemoteInput() override;
    X11RemoteInput(const X11RemoteInput&) = delete;
    X11RemoteInput& operator=(const X11RemoteInput&) = delete;

    bool isAvailable() const override;
    int sendMouse(const MouseInput& input) override;
    int sendKeys(const std::vector<KeyInput>& inputs) override;
    int lastError() const override;
    void legacyMouseEvent(unsigned flags, int x, int y, int wheel) override;
    void releaseHeld() override;
    bool isKeyDown(int virtualKey) override;
    int virtualKeyForCharacter(char16_t ch, Layout layout) override;
    bool cursorPosition(int* x, int* y) override;
    CursorKind cursorKind() override;
    bool touchAvailable() const override;
    bool initializeTouch(int maxContacts) override;
    bool injectTouch(const TouchContact* contacts, int count) override;

    // How many keycodes without symbols were found for typing text.
    int spareKeycodeCount() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
