#pragma once
// A small label that stays on top of everything while a sender steers this
// machine, naming that sender so the room can see who moves the pointer.
// It takes no focus and lets every click through to what lies beneath.
#include <QLabel>
#include <QString>

class RyControlBadge : public QLabel {
    Q_OBJECT
public:
    // Distance from the top edge of the primary screen.
    static constexpr int TopMargin = 12;
    // The widest a name gets on the badge; a longer one is cut with an
    // ellipsis.
    static constexpr int kNameWidth = 520;

    explicit RyControlBadge(QWidget* parent = nullptr);

public slots:
    // userId holds mouse control now, shown by name (or by id when the
    // name shows nothing); an empty userId hides the badge.
    void setController(const QString& userId, const QString& name);

private:
    void placeOnScreen();
};
