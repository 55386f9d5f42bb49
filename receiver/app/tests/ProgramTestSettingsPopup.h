#pragma once
// The title bar's settings popup of a run of the real Visorra, found on the
// root screenshot from the buttons that are on the accessibility bus, and
// what reads lines of text off the screen for it.
#include <gtest/gtest.h>

#include <QImage>
#include <QPoint>
#include <QRect>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "ProgramTestA11y.h"
#include "ProgramTestSupport.h"

namespace apptest {

inline bool darkInk(QRgb c)
{
    return qGray(c) < 180;
}

// The rows of box in which pick holds somewhere, as runs from top to
// bottom: one run per line of text.
inline std::vector<std::pair<int, int>> inkRuns(const QImage& image, const QRect& box,
                                                const std::function<bool(QRgb)>& pick)
{
    std::vector<std::pair<int, int>> runs;
    const QRect r = box.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        bool ink = false;
        for (int x = r.left(); x <= r.right() && !ink; ++x)
            ink = pick(image.pixel(x, y));
        if (!ink)
            continue;
        if (!runs.empty() && runs.back().second == y - 1)
            runs.back().second = y;
        else
            runs.emplace_back(y, y);
    }
    return runs;
}

// The box of near-white pixels around from on the screen: up from it to
// the box's top edge, along a line just below that edge to its sides, and
// down its sides to the bottom (the lines of text inside stay clear of
// those).
inline QRect whiteBoxAround(const QImage& image, QPoint from)
{
    auto white = [&](int x, int y) {
        if (!image.rect().contains(x, y))
            return false;
        const QRgb c = image.pixel(x, y);
        return qRed(c) > 225 && qGreen(c) > 225 && qBlue(c) > 225;
    };
    if (!white(from.x(), from.y()))
        return QRect();
    int top = from.y();
    while (white(from.x(), top - 1))
        --top;
    const int line = top + 3;
    int left = from.x(), right = from.x();
    while (white(left - 1, line))
        --left;
    while (white(right + 1, line))
        ++right;
    // Down both sides: what lies just below may be white under one of them
    // (the code's white tiles on the home page).
    int bottom = line, rightBottom = line;
    while (white(left + 3, bottom + 1))
        ++bottom;
    while (white(right - 3, rightBottom + 1))
        ++rightBottom;
    return QRect(QPoint(left, top), QPoint(right, std::min(bottom, rightBottom)));
}

// The settings popup, opened by the title bar's settings button when it is
// not open. Qt leaves popups off the accessibility bus: it is found on the
// screen as the white box that opens below the title bar, its right edge
// under the close button's, with its four lines of text (start with the
// system, the code's refresh time, the code window's size, about). Empty
// (and a failure) when it does not show; shown gets the screen with it.
inline QRect openSettingsPopup(const AccessibilityBus& bus, QImage* shown = nullptr)
{
QRect settings, close;
if (!bus.waitFor("push button", QStringLiteral("设置"), &settings, 10000) ||
    !bus.waitFor("push button", QStringLiteral("关闭"), &close, 10000)) {
    ADD_FAILURE() << "no settings or close button:\n" << qPrintable(bus.dump());
    return QRect();
}
    QRect popup;
    QImage screen;
    auto open = [&] {
        screen = grabScreen();
        // Its top edge: the first white below the settings button, in
        // a column left of the close button.
        const int x = close.center().x() - 40;
        int y = settings.bottom() + 1;
        while (y < settings.bottom() + 80 && !(screen.rect().contains(x, y) && qGray(screen.pixel(x, y)) > 225))
            ++y;
        popup = whiteBoxAround(screen, QPoint(x, y + 1));
        return popup.width() > 150 && popup.height() > 80 &&
               inkRuns(screen, popup.adjusted(3, 3, -3, -3), darkInk).size() == 4;
    };
    if (!open()) {
        click(settings.center().x(), settings.center().y());
        if (!pumpUntil(open, 5000)) {
            ADD_FAILURE() << "no settings popup below the settings button at " << settings.x() << ","
                          << settings.y() << ": a white box of " << popup.width() << "x" << popup.height() << " at "
                          << popup.x() << "," << popup.y() << " with "
                          << inkRuns(screen, popup.adjusted(3, 3, -3, -3), darkInk).size() << " lines";
            return QRect();
        }
    }
    // Read once it has settled.
    settledScreen();
    if (!open()) {
        ADD_FAILURE() << "the settings popup did not stay open";
        return QRect();
    }
    if (shown)
        *shown = screen;
    return popup;
}

// The middle of the popup's line (0 the first) on the screen, -1 when
// there is no such line.
inline int settingsPopupLine(const QImage& screen, const QRect& popup, int line)
{
    const auto runs = inkRuns(screen, popup.adjusted(3, 3, -3, -3), darkInk);
    return line < int(runs.size()) ? (runs[line].first + runs[line].second) / 2 : -1;
}

}  // namespace apptest
