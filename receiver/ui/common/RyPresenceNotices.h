#pragma once
// The toasts that tell a window's room which senders joined and left, as
// they wait in the line of the window's notices (RyNoticeManager):
// - a sender's joined toast and its left toast that both still wait take
//   each other back (one the room reads already stays);
// - when the line is too long, the joined and left toasts that wait become
//   one that counts them, in the place of the first of them.
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class QWidget;
class RyFloatTip;
class RyNoticeManager;

class RyPresenceNotices : public QObject {
    Q_OBJECT
public:
    // The text of one toast that stands for joined senders that joined and
    // left senders that left.
    using Summary = std::function<QString(int joined, int left)>;

    RyPresenceNotices(QWidget* window, Summary summary);

    // A toast that senderId joined (or left), centred on x at y of parent
    // (a widget of the window), shown msec. Null when it took back a
    // waiting one of the same sender, or went into one that counts them.
    RyFloatTip* announce(const QString& text, const QString& senderId, bool joined, int x, int y, QWidget* parent,
                         int msec);

private:
    struct Waiting {
        QPointer<RyFloatTip> tip;
        QString sender;  // empty for one that counts several
        int joined = 0;
        int left = 0;
    };
    // Forgets the toasts that no longer wait (shown, or gone).
    void prune();
    // Folds the waiting joined and left toasts into one that counts them.
    void fold();

    QPointer<RyNoticeManager> m_manager;
    Summary m_summary;
    std::vector<Waiting> m_waiting;
};
