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
// changes beside it): the receiving thread only queues, and a worker of
// this object's own injects it, merging runs of pointer moves, and looks
// at the cursor's shape a few times a second while the pointer moves (not
// after every move: a flood of moves would spend the worker on it).
// handleInput, called directly, injects at once and looks after every
// move.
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
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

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

    // Who holds mouse control of the receiver (empty: nobody), with the
    // name to show for them, set at once and for the direct path only:
    // nothing queued changes. The hub steers control through the queued
    // path below.
    void setMouseController(const QString& userId, const QString& name = QString());
    QString mouseController() const;

    // An incoming channel-1 message from the user fromUserId. Pointer, key,
    // text and touch input act only when fromController is true; cursor
    // shapes are for registered cells whatever the flag.
    void handleInput(const QByteArray& data, const QString& fromUserId, bool fromController);
    // The same, with fromController taken from setMouseController().
    void handleInput(const QByteArray& data, const QString& fromUserId);

    // ---- the queued path ----
    // This object owns who may steer. The requests for control (commands 8
    // and 9) are queued with the sender's input, on the thread that
    // receives, at the point of its input where they came; the main thread
    // serves them (takeControl, giveUpControl) and so decides who holds
    // control, and the worker applies each change where it was queued: a
    // sender's input and its own commands act in the order it sent them.
    // Whenever someone's control ends, whatever its input still holds down
    // is let go before anyone else's input is injected.

    // An incoming channel-1 message from fromUserId (the receiving thread):
    // queued for the worker when the sender may steer by the time it is
    // served; a cursor shape goes to its cell on this object's thread.
    void queueInput(const QByteArray& data, const QString& fromUserId);
    // userId asked for mouse control (command 8) at this point of its
    // input (the receiving thread, before the request can be served). Its
    // own input behind the question waits for the answer; nobody else's
    // does. 0 when the question could not be queued: then takeControl
    // refuses.
    quint64 queueGrantQuestion(const QString& userId);
    // Serves the oldest open question of userId (the main thread, as its
    // command 8 is dispatched): granted when allowed and nobody holds
    // control, and only when the question waits, so the worker acts on
    // exactly what this returns.
    bool takeControl(const QString& userId, const QString& name, bool allowed);
    // Answers the question of the ticket unless it was answered already:
    // whether its sender steers from that point on (any thread).
    void answerGrant(quint64 ticket, bool granted);
    // userId gave mouse control up (command 9) at this point of its input
    // (the receiving thread): nothing it sends after it acts.
    void queueRelease(const QString& userId);
    // The main thread's side of command 9: userId no longer holds control.
    void giveUpControl(const QString& userId);
    // Who holds control as the requests served so far left it (empty:
    // nobody).
    QString controlHolder() const;
    // userId loses mouse control for another reason (its cell closed, it
    // left, its seat's time ran out): at once, with its input that waits.
    void revokeControl(const QString& userId);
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
    // Mouse control changed hands; userId is empty when nobody holds it.
    void mouseControllerChanged(QString userId, QString name);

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
    void serveEntry(const RyInputEntry& entry, bool fromController);
    void applyControl(const RyInputEntry& entry, std::unique_lock<std::mutex>& lock);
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
    mutable std::mutex m_queueMutex;
    QString m_holder;      // who holds control as the served requests left it
    QString m_holderName;
    std::condition_variable m_queueWake;  // the worker waits on it
    std::condition_variable m_queueIdle;  // waitForQueueIdle waits on it
    RyInputQueue m_queue{RyInputQueue::Bounds{}};
    std::thread m_worker;
    bool m_stopWorker = false;
    bool m_serving = false;      // the worker is serving an entry
    bool m_dropping = false;     // input was dropped; logged once per spell
    bool m_releaseNow = false;   // a revoked controller's input holds keys down
    QString m_queueController;   // who steers in the queue's order
    quint64 m_nextTicket = 1;
    // The worker's own.
    RyCursorPacer m_pacer{CursorLookIntervalMs};
    QString m_cursorUser;  // the sender whose moves the cursor looks report to
};
