#pragma once
#include "RyCellInputLink.h"

class RyAirInput;

// Cells register with the receiver's remote-input object through this.
class RyAirInputLink : public RyCellInputLink {
public:
    explicit RyAirInputLink(RyAirInput* input) : m_input(input) {}

    void addControlWidget(QObject* widget, const QString& userId, const QRect& videoRect,
                          std::function<void(int)> cursorCallback) override;
    void removeControlWidget(const QString& userId) override;
    void setVideoRect(const QString& userId, const QRect& rect) override;

    // Points every cell of the process at RyAirInput::instance().
    static void installProcessWide();

private:
    RyAirInput* m_input;
};
