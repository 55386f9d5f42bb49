#pragma once
// A lasting mark on top of everything for as long as this screen goes out
// to a sender, naming that sender, in the look of the mouse-control badge.
// It takes no focus and lets every click through. It sits at the top
// centre of the primary screen; while the badge it is stacked with shows,
// it sits right under it.
#include <QLabel>
#include <QPointer>
#include <QString>

class QScreen;

class RyCastOutMark : public QLabel {
    Q_OBJECT
public:
    // Distance from the top edge of the primary screen, and from the badge.
    static constexpr int TopMargin = 12;
    static constexpr int Gap = 6;
    // The widest the mark gets; a longer name is cut with an ellipsis. On
    // a narrow screen it gets narrower, down to MinWidth.
    static constexpr int MaxWidth = 560;
    static constexpr int MinWidth = 320;

    explicit RyCastOutMark(QWidget* parent = nullptr);

    // The mark keeps clear below above while that window shows.
    void stackBelow(QWidget* above);

    // A sender's name as one line of plain text (RySenderName::plain).
    static QString oneLine(const QString& name);

public slots:
    // This screen goes out to userId now, shown by name (by id when the
    // name shows nothing); an empty userId hides the mark.
    void setReceiver(const QString& userId, const QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followScreen(QScreen* screen);
    void placeOnScreen();

    QPointer<QWidget> m_above;
    QString m_name;
};
