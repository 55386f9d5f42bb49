#pragma once
// Remote input between the receiver and its senders, both ways, as JSON
// messages on signalling channel 1.
//
// Incoming: the sender that holds mouse control of the receiver sends its
// user's mouse, wheel, key, text and touch actions; they are injected into
// this desktop, scaled to the primary screen, and the shape of the cursor
// goes back to that sender when it changed. Everyone else's input is
// dropped.
//
// The hub hands input over by the queued path (queueInput and the control
// events beside it): the receiving thread only queues, and a worker of
// this object's own injects it, merging runs of pointer moves, and looks
// at the cursor's shape a few times a second while the pointer moves (not
// after every move: a flood of moves would spend the worker on it).
//
// Who steers is the worker's: it decides every request for control where
// it serves it, and everyone else (the hub, the badge, the protocol's
// answers) reads or is told what it decided.
//
// Outgoing: a video cell through which the receiver's user steers a
// sender's PC is registered here; local input on it becomes the same
// messages, addressed to that sender, and the cursor shapes that sender
// reports come back to the cell.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "RyCursorPacer.h"
#include "RyInputQueue.h"

class RemoteInput;
class RySignalChannel;

class RyAirInput : public QObject {
    Q_OBJECT
public:
    using CursorCallback = std::function<void(int)>;

    // Kinds of input message ("type").
    enum InputType {
        InputButtonPress = 1,
        InputPointerMove = 2,
        InputButtonRelease = 3,
        InputWheel = 4,
        InputKeyUp = 5,
        InputKeyDown = 6,
        InputTouchDown = 7,
        InputTouchMove = 8,
        InputTouchUp = 9,
        InputReleaseAll = 10,
        InputHover = 11,
        InputText = 12,
        InputRelativeMove = 13,
        InputCursorShape = 14,
    };

    // The least time between two looks at the cursor on the queued path.
    static constexpr int CursorLookIntervalMs = 250;

    // Touch records one message can carry; further points are ignored.
    static constexpr int MaxTouchPoints = 10;
    // What one message may carry at most, as real devices give it: wheel
    // turn (eighths of a degree, 120 a notch), text (UTF-16 units), the
    // side of the picture a position lies on.
    static constexpr int MaxWheelPerMessage = 120 * 10;
    static constexpr int MaxTextUnits = 1024;
    // Text is typed in slices, between which a change of control is served:
    // units of one slice, and of them at most so many that need the keymap
    // changed (as many as it may change in 100 ms); and keymap changes of
    // one message at most (further units that need one are not typed).
    static constexpr int TextSliceUnits = 32;
    static constexpr int TextSliceRemaps = 4;
    static constexpr int MaxTextRemaps = 100;
    static constexpr int MaxPictureSide = 16384;
    // Wheel notches injected per second at most; more are dropped.
    static constexpr int MaxWheelNotchesPerSecond = 100;
    // The signalling channel of input messages.
    static constexpr int Channel = 1;

    // The process-wide instance over this desktop, created on first use.
    static RyAirInput* instance();

    // An instance over the given injection layer (tests make their own).
    explicit RyAirInput(std::unique_ptr<RemoteInput> input, QObject* parent = nullptr);
    ~RyAirInput() override;

    // Size of the primary screen in physical pixels.
    void setScreenWidth(int width);
    void setScreenHeight(int height);
    // The receiver's own user id, the "senderId" of outgoing messages.
    void setSelfId(const QString& selfId);

    // Also hands every outgoing message to channel (channel 1), queued to
    // the channel's thread when it is emitted on another one. Whoever calls
    // this must not forward sendDataToNetwork a second time.
    void setSignalChannel(RySignalChannel* channel);

    // An incoming channel-1 message from fromUserId, served as queueInput
    // serves it; returns once the worker is idle again (at most 10 s).
    void handleInput(const QByteArray& data, const QString& fromUserId);

    // ---- the queued path ----
    // This object owns who may steer, and its worker alone changes it. The
    // requests for control (commands 8 and 9) are queued with the sender's
    // input, on the thread that receives, at the point of its input where
    // they came; the main thread hands over what it knows of each command 8
    // as it dispatches it (handQuestion), and the other events that end a
    // sender's control (revokeControl, setScreenSending, stopQueue). The
    // worker decides each question where it serves it and tells the
    // answer (controlDecided) and every change of the holder
    // (mouseControllerChanged). Whenever someone's control ends, whatever
    // its input still holds down is let go before the next entry is served.

    // An incoming channel-1 message from fromUserId (the receiving thread):
    // queued for the worker when the sender may steer by the time it is
    // served; a cursor shape goes to its cell on this object's thread.
    void queueInput(const QByteArray& data, const QString& fromUserId);
    // userId asked for mouse control (command 8) at this point of its
    // input (the receiving thread, before the request can be served). Its
    // own input behind the question waits for the main thread's part;
    // nobody else's does. 0 when the question could not be queued (past a
    // bound): it is refused and changes nothing.
    quint64 queueGrantQuestion(const QString& userId);
    // The main thread's part of userId's oldest open question, as its
    // command 8 is dispatched: whether anything forbids a grant (allowed)
    // and the name to show. Returns the ticket whose controlDecided
    // answers the command; 0 when no question waits (refused).
    quint64 handQuestion(const QString& userId, const QString& name, bool allowed);
    // The same for the question of ticket; false when it does not wait
    // for the main thread's part (refused at a bound, revoked, handed).
    bool handQuestion(quint64 ticket, const QString& name, bool allowed);
    // The question of ticket was refused before it was handed (the
    // protocol refused its command): the worker refuses it, when it still
    // waits unhanded (any thread).
    void refuseQuestion(quint64 ticket);
    // userId gave mouse control up (command 9) at this point of its input
    // (the receiving thread): nothing it sends after it acts.
    void queueRelease(const QString& userId);
    // Who holds control as the worker left it (empty: nobody).
    QString controlHolder() const;
    // userId loses mouse control for another reason (its cell closed, it
    // left, its seat's time ran out): ahead of anything that waits, with
    // its input that waits.
    void revokeControl(const QString& userId);
    // This screen is being cast (or no longer): while it is, no question
    // is granted.
    void setScreenSending(bool sending);
    // The one decision between the mouse and this screen going out: marks
    // the screen as going out, unless a sender holds the mouse or a
    // question for it is being decided (handed and not yet served); then
    // false and nothing changes. Taken under the lock the worker decides
    // under, so a grant and this never both succeed.
    bool reserveScreenSending();
    // A sender holds the mouse, or a question for it is being decided.
    bool mouseHeldOrAsked() const;
    // Drops whatever waits and ends the worker; queueing again starts a new one.
    void stopQueue();
    // Waits until nothing waits and the worker is idle; false when that
    // took longer than timeoutMs.
    bool waitForQueueIdle(int timeoutMs);

    // Registers a cell whose local input goes to userId; videoRect is where
    // the sender's picture lies in the cell, cursorCallback sets the cell's
    // cursor shape (called on this object's thread).
    void addControlWidget(QObject* widget, const QString& userId, const QRect& videoRect,
                          CursorCallback cursorCallback);
    void removeControlWidget(const QString& userId);
    void setVideoRect(const QString& userId, const QRect& rect);

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Builds {"type", "data", "id", "senderId"} and emits sendDataToNetwork.
    void sendInputMessage(int type, const QJsonValue& data, const QString& userId);
    // Sends the current cursor shape to userId when it differs from the
    // shape reported last.
    void reportCursorShape(const QString& userId);
    // A Qt key code as a virtual key of the injection layer (0: none).
    int mapQtKey(int key);

    // The clock (milliseconds, steady) of the wheel's pace and the cursor
    // looks; tests give their own.
    void setClock(std::function<qint64()> nowMs);

signals:
    void sendDataToNetwork(QString id, QByteArray data);
    // Mouse control changed hands; userId is empty when nobody holds it
    // (emitted on the worker's thread).
    void mouseControllerChanged(QString userId, QString name);
    // The worker decided the question of ticket, asked by userId: whether
    // it granted control (emitted on the worker's thread).
    void controlDecided(quint64 ticket, QString userId, bool granted);

private:
    struct Outgoing {
        QString userId;
        QByteArray data;
    };

    // All of these run with m_injectMutex held (never m_mutex, which the GUI
    // thread takes: it never waits for the desktop's input). serveLocked
    // acts on one message of types 1 to 13 and tells whether it moved the
    // pointer.
    bool serveLocked(int type, const QJsonObject& message, bool fromController, const QString& from);
    void handleMouse(int type, const QJsonObject& data);
    void handleWheel(int x, int y);
    void handleKey(int type, const QJsonObject& data);
    void handleTouch(int type, const QJsonArray& points);
    void releaseAll();
    void typeText(const QString& text);
    void moveCursorTo(int px, int py);
    void sendMouseFlags(unsigned flags, int wheel, int px, int py);
    void reportCursorShapeLocked(const QString& userId);
    void queueMessage(int type, const QJsonValue& data, const QString& userId);
    QByteArray buildMessage(int type, const QJsonValue& data, const QString& userId) const;
    void forgetWidget(QObject* widget);

    // Emits what queueMessage() collected, outside the lock.
    void flush();
    // Lets go of whatever injected input holds down.
    void releaseInjected();

    // The queued path (RyAirInputWorker.cpp).
    void cursorShapeArrived(const QString& fromUserId, int cursor);
    void showCursorShape(const QString& fromUserId);
    void pushLocked(RyInputEntry entry);
    void runWorker();
    void serveEntry(const RyInputEntry& entry, std::unique_lock<std::mutex>& lock);
    void typeSlices(const RyInputEntry& entry, std::unique_lock<std::mutex>& lock);
    void applyControl(const RyInputEntry& entry, std::unique_lock<std::mutex>& lock);
    bool serveUrgent(std::unique_lock<std::mutex>& lock);
    void setController(const QString& userId, const QString& name, std::unique_lock<std::mutex>& lock);
    void decided(const std::vector<quint64>& tickets, const QString& userId, bool granted,
                 std::unique_lock<std::mutex>& lock);
    void lookAtCursor();
    qint64 nowMs() const;

    // GUI-side tables.
    mutable QMutex m_mutex;
    QString m_selfId;
    QMap<QObject*, QString> m_widgets;
    QMap<QString, QRect> m_videoRects;
    QMap<QString, CursorCallback> m_cursorCallbacks;
    // Cursor shapes that arrived for a cell and wait to be shown: one each.
    QMap<QString, int> m_pendingCursors;

    std::atomic<int> m_screenWidth{0};
    std::atomic<int> m_screenHeight{0};
    std::function<qint64()> m_clock;

    // Injection, under m_injectMutex.
    std::mutex m_injectMutex;
    std::unique_ptr<RemoteInput> m_input;
    bool m_touchReady = false;
    QMap<quint32, int> m_contacts;  // pointId -> contact id
    QList<int> m_freeContactIds;     // oldest first
    QVector<QPoint> m_touchTrail;   // first points since the last touch-up
    int m_lastCursor = 0;
    QVector<Outgoing> m_outbox;
    bool m_pointerMoved = false;  // set by moveCursorTo
    qint64 m_wheelBudgetAt = 0;   // when the wheel's budget was last topped up
    double m_wheelBudget = MaxWheelNotchesPerSecond;  // notches it may turn now

    // Control and the queue, under m_queueMutex (never held while injecting).
    // Events of the main thread that change control, served before any entry.
    struct Urgent {
        enum Kind { Revoke, Sending } kind = Revoke;
        QString userId;                // Revoke
        std::vector<quint64> tickets;  // Revoke: its handed questions, refused
        bool sending = false;          // Sending
    };
    mutable std::mutex m_queueMutex;
    std::deque<Urgent> m_urgent;
    std::condition_variable m_queueWake;  // the worker waits on it
    std::condition_variable m_queueIdle;  // waitForQueueIdle waits on it
    RyInputQueue m_queue{RyInputQueue::Bounds{}};
    std::thread m_worker;
    bool m_stopWorker = false;
    bool m_serving = false;      // the worker is serving an entry
    bool m_dropping = false;     // input was dropped; logged once per spell
    // Who steers: written by the worker alone (and by stopQueue once the
    // worker has ended).
    QString m_controller;
    QString m_controllerName;
    bool m_sending = false;      // this screen is being cast: nothing is granted
    quint64 m_nextTicket = 1;
    // The worker's own.
    RyCursorPacer m_pacer{CursorLookIntervalMs};
    QString m_cursorUser;  // the sender whose moves the cursor looks report to
};
