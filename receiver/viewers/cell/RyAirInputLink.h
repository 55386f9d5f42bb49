#pragma once
#include "RyCellInputLink.h"

class RyAirInput;

// Cells register with the receiver's remote-input object through this;
// the application controller installs one over the hub's remote input.
class RyAirInputLink : public RyCellInputLink {
public:
    explicit RyAirInputLink(RyAirInput* input) : m_input(input) {}

    void addControlWidget(QObject* widget, const QString& userId, const QRect& videoRect,
                          std::function<void(int)> cursorCallback) override;
    void removeControlWidget(const QString& userId) override;
    void setVideoRect(const QString& userId, const QRect& rect) override;

private:
    RyAirInput* m_input;
};
