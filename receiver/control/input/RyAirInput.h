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

    // Input entries that wait at once on the queued path; more are dropped.
    static constexpr size_t QueueCapacity = 4096;
    // The least time between two looks at the cursor on the queued path.
    static constexpr int CursorLookIntervalMs = 250;

    // Touch records one message can carry; further points are ignored.
    static constexpr int MaxTouchPoints = 10;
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
    // name to show for them. The hub calls it under its control lock
    // whenever it grants or ends mouse control.
    void setMouseController(const QString& userId, const QString& name = QString());
    QString mouseController() const;

    // An incoming channel-1 message from the user fromUserId. Pointer, key,
    // text and touch input act only when fromController is true; cursor
    // shapes are for registered cells whatever the flag.
    void handleInput(const QByteArray& data, const QString& fromUserId, bool fromController);
    // The same, with fromController taken from setMouseController().
    void handleInput(const QByteArray& data, const QString& fromUserId);

    // ---- the queued path (called on the thread that receives) ----
    // Who may steer is decided where the queue is served, by the changes of
    // control queued before the input; so a sender's input and its own
    // commands 8 and 9 act in the order the sender sent them.

    // An incoming channel-1 message from fromUserId: queued for the worker
    // (a cursor shape goes to its cell on this object's thread at once).
    void queueInput(const QByteArray& data, const QString& fromUserId);
    // userId asked for mouse control (command 8) at this point of its
    // input. Its input behind the question waits until answerGrant gives
    // the answer for the ticket returned.
    quint64 queueGrantQuestion(const QString& userId);
    // Whether the request of the ticket left its sender holding mouse
    // control (any thread; the hub's main thread once it served it).
    void answerGrant(quint64 ticket, bool granted);
    // userId gave mouse control up (command 9) at this point of its input:
    // nothing it sent after it acts.
    void queueRelease(const QString& userId);
    // userId lost mouse control for another reason (its cell closed, it
    // left): at once, also for its input that waits and for a grant that
    // was answered but not yet reached.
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

signals:
    void sendDataToNetwork(QString id, QByteArray data);
    // Mouse control changed hands; userId is empty when nobody holds it.
    void mouseControllerChanged(QString userId, QString name);

private:
    struct Outgoing {
        QString userId;
        QByteArray data;
    };

    // All of these run with m_mutex held. serveLocked acts on one message of
    // types 1 to 13 and tells whether it moved the pointer.
    bool serveLocked(int type, const QJsonObject& message, bool fromController, const QString& from);
    void handleMouse(int type, const QJsonObject& data);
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

    // The queued path (RyAirInputWorker.cpp).
    void showCursorShape(const QString& fromUserId, int cursor);
    void pushLocked(RyInputEntry entry);
    void runWorker();
    void serveEntry(const RyInputEntry& entry, bool fromController);
    void lookAtCursor();
    static qint64 steadyMs();

    mutable QMutex m_mutex;
    std::unique_ptr<RemoteInput> m_input;
    int m_screenWidth = 0;
    int m_screenHeight = 0;
    QString m_selfId;
    QString m_controller;
    QString m_controllerName;

    bool m_touchReady = false;
    QMap<quint32, int> m_contacts;  // pointId -> contact id
    QList<int> m_freeContactIds;     // oldest first
    QVector<QPoint> m_touchTrail;   // first points since the last touch-up

    QMap<QObject*, QString> m_widgets;
    QMap<QString, QRect> m_videoRects;
    QMap<QString, CursorCallback> m_cursorCallbacks;
    int m_lastCursor = 0;

    QVector<Outgoing> m_outbox;
    bool m_pointerMoved = false;  // set by moveCursorTo

    // The queued path, under m_queueMutex (never held while injecting).
    std::mutex m_queueMutex;
    std::condition_variable m_queueWake;  // the worker waits on it
    std::condition_variable m_queueIdle;  // waitForQueueIdle waits on it
    RyInputQueue m_queue{QueueCapacity};
    std::thread m_worker;
    bool m_stopWorker = false;
    bool m_serving = false;      // the worker is serving an entry
    bool m_dropping = false;     // the queue was full; logged once per spell
    QString m_queueController;   // who holds mouse control in the queue's order
    struct Question {
        QString userId;
        bool answered = false;
        bool granted = false;
    };
    std::map<quint64, Question> m_questions;
    quint64 m_nextTicket = 1;
    // The worker's own.
    RyCursorPacer m_pacer{CursorLookIntervalMs};
    QString m_cursorUser;  // the sender whose moves the cursor looks report to
};
