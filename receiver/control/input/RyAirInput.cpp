#include "RyAirInput.h"

#include "RemoteInput.h"
#include "RySignalChannel.h"
#include "VirtualKeys.h"
#include "X11RemoteInput.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QHoverEvent>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QThread>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Qt mouse-button values as they travel in "button".
constexpr int kLeftButton = 1;
constexpr int kRightButton = 2;
constexpr int kMiddleButton = 4;

// Qt key codes of the keys with a fixed virtual key.
struct KeyPair {
    int qtKey;
    int virtualKey;
};

constexpr KeyPair kKeys[] = {
    {0x20, vk::Space},
    {0x2A, vk::Multiply},
    {0x2B, vk::Add},
    {0x2D, vk::Subtract},
    {0x2F, vk::Divide},
    {0x01000000, vk::Escape},
    {0x01000001, vk::Tab},
    {0x01000002, vk::Tab},  // Backtab
    {0x01000003, vk::Back},
    {0x01000004, vk::Return},
    {0x01000005, vk::Return},  // Enter
    {0x01000006, vk::Insert},
    {0x01000007, vk::Delete},
    {0x01000008, vk::Pause},
    {0x01000009, vk::Print},
    {0x0100000B, vk::Clear},
    {0x01000010, vk::Home},
    {0x01000011, vk::End},
    {0x01000012, vk::Left},
    {0x01000013, vk::Up},
    {0x01000014, vk::Right},
    {0x01000015, vk::Down},
    {0x01000016, vk::PageUp},
    {0x01000017, vk::PageDown},
    {0x01000020, vk::LeftShift},
    {0x01000021, vk::LeftControl},
    {0x01000022, vk::LeftWin},  // Meta
    {0x01000023, vk::LeftAlt},
    {0x01000024, vk::CapsLock},
    {0x01000025, vk::NumLock},
    {0x01000026, vk::ScrollLock},
    {0x01000070, vk::VolumeDown},
    {0x01000071, vk::VolumeMute},
    {0x01000072, vk::VolumeUp},
    {0x01000080, vk::MediaPlayPause},
    {0x01000081, vk::MediaStop},
    {0x01000082, vk::MediaPrevious},
    {0x01000083, vk::MediaNext},
};

constexpr int kQtKeyF1 = 0x01000030;
constexpr int kQtKeyF24 = 0x01000047;

// Normalised 0..65535 coordinate of a pixel on a screen of the given size.
int normalise(int pixel, int size)
{
    const float n = static_cast<float>(pixel) * 65535.0f / static_cast<float>(size - 1) + 0.5f;
    if (!(n > 0.0f))
        return 0;
    if (n >= 65535.0f)
        return 65535;
    return static_cast<int>(n);
}

// A pixel from a position on a picture and the picture's scale, kept
// within [-limit, 2 * limit] whatever the numbers (NaN reads as 0).
int scaled(double value, double scale, int limit)
{
    const double p = value * scale;
    if (!(p == p))
        return 0;
    const double bound = 2.0 * std::max(1, limit);
    return static_cast<int>(std::clamp(p, -bound / 2.0, bound));
}

// A number of a touch point: 0 when it is not a finite number.
double finite(const QJsonValue& v)
{
    const double d = v.toDouble();
    return std::isfinite(d) ? d : 0.0;
}

QJsonObject positionData(const QPoint& pos, const QRect& rect)
{
    QJsonObject o;
    o.insert(QStringLiteral("x"), pos.x() - rect.left());
    o.insert(QStringLiteral("y"), pos.y() - rect.top());
    o.insert(QStringLiteral("width"), rect.width());
    o.insert(QStringLiteral("height"), rect.height());
    return o;
}

}  // namespace

RyAirInput* RyAirInput::instance()
{
    static RyAirInput* const single = [] {
        auto* input = new RyAirInput(std::make_unique<X11RemoteInput>());
        // It lives with the GUI, whichever thread asks first.
        if (QCoreApplication* app = QCoreApplication::instance())
            input->moveToThread(app->thread());
        return input;
    }();
    return single;
}

RyAirInput::RyAirInput(std::unique_ptr<RemoteInput> input, QObject* parent)
    : QObject(parent), m_input(std::move(input))
{
    const bool available = m_input && m_input->isAvailable();
    qInfo() << "remote input" << (available ? "loaded" : "could not be loaded");
    if (available && m_input->touchAvailable())
        qInfo() << "load succesed";
}

RyAirInput::~RyAirInput()
{
    stopQueue();
    for (auto it = m_widgets.begin(); it != m_widgets.end(); ++it) {
        it.key()->removeEventFilter(this);
        disconnect(it.key(), &QObject::destroyed, this, nullptr);
    }
}

void RyAirInput::setScreenWidth(int width)
{
    m_screenWidth = width;
}

void RyAirInput::setScreenHeight(int height)
{
    m_screenHeight = height;
}

void RyAirInput::setClock(std::function<qint64()> nowMs)
{
    std::lock_guard<std::mutex> lock(m_injectMutex);
    m_clock = std::move(nowMs);
    m_wheelBudgetAt = m_clock ? m_clock() : 0;
}

void RyAirInput::setSelfId(const QString& selfId)
{
    QMutexLocker lock(&m_mutex);
    m_selfId = selfId;
}

void RyAirInput::setSignalChannel(RySignalChannel* channel)
{
    if (!channel)
        return;
    connect(this, &RyAirInput::sendDataToNetwork, channel,
            [channel](const QString& id, const QByteArray& data) { channel->sendData(id, Channel, data); });
}

void RyAirInput::handleInput(const QByteArray& data, const QString& fromUserId)
{
    queueInput(data, fromUserId);
    waitForQueueIdle(10000);
}

bool RyAirInput::serveLocked(int type, const QJsonObject& message, bool fromController, const QString& from)
{
    // Without an injection layer there is nothing to act on.
    if (!m_input)
        return false;
    if (!fromController) {
        qDebug() << "remote input from" << from << "dropped: no mouse control";
        return false;
    }
    m_pointerMoved = false;
    switch (type) {
    case InputButtonPress:
    case InputPointerMove:
    case InputButtonRelease:
    case InputWheel:
    case InputRelativeMove:
        handleMouse(type, message.value(QStringLiteral("data")).toObject());
        break;
    case InputKeyUp:
    case InputKeyDown:
        handleKey(type, message.value(QStringLiteral("data")).toObject());
        break;
    case InputTouchDown:
    case InputTouchMove:
    case InputTouchUp:
        handleTouch(type, message.value(QStringLiteral("data")).toArray());
        break;
    case InputReleaseAll:
        releaseAll();
        break;
    case InputText:
        typeText(message.value(QStringLiteral("data")).toObject().value(QStringLiteral("text")).toString());
        break;
    default:
        break;
    }
    return m_pointerMoved;
}

void RyAirInput::handleMouse(int type, const QJsonObject& data)
{
    const int x = data.value(QStringLiteral("x")).toInt();
    const int y = data.value(QStringLiteral("y")).toInt();
    const int width = data.value(QStringLiteral("width")).toInt();
    const int height = data.value(QStringLiteral("height")).toInt();
    const int button = data.value(QStringLiteral("button")).toInt();

    // The sender's own mouse events that mirror its touches.
    if (m_touchTrail.contains(QPoint(x, y)))
        return;

    if (type == InputWheel) {
        handleWheel(x, y);
        return;
    }

    // Positions mean nothing without the size of the picture they lie on.
    if (width <= 0 || height <= 0 || width > MaxPictureSide || height > MaxPictureSide) {
        qDebug() << "remote input: pointer message without a usable picture size dropped";
        return;
    }
    const int screenWidth = m_screenWidth;
    const int screenHeight = m_screenHeight;
    const double sx = static_cast<double>(screenWidth) / width;
    const double sy = static_cast<double>(screenHeight) / height;
    const int px = scaled(x, sx, screenWidth);
    const int py = scaled(y, sy, screenHeight);

    if (type == InputPointerMove) {
        moveCursorTo(std::clamp(px, 0, std::max(0, screenWidth - 1)),
                     std::clamp(py, 0, std::max(0, screenHeight - 1)));
        return;
    }
    if (type == InputRelativeMove) {
        int cx = 0, cy = 0;
        if (m_input->cursorPosition(&cx, &cy))
            moveCursorTo(std::clamp(cx + px, 0, std::max(0, screenWidth - 1)),
                         std::clamp(cy + py, 0, std::max(0, screenHeight - 1)));
        return;
    }

    const bool press = type == InputButtonPress;
    unsigned flag = 0;
    switch (button) {
    case kLeftButton:
        flag = press ? RemoteInput::LeftDown : RemoteInput::LeftUp;
        break;
    case kRightButton:
        flag = press ? RemoteInput::RightDown : RemoteInput::RightUp;
        break;
    case kMiddleButton:
        flag = press ? RemoteInput::MiddleDown : RemoteInput::MiddleUp;
        break;
    default:
        break;
    }
    // A position off the picture (left of or above it) presses where the
    // pointer already is.
    if (x >= 0 && y >= 0)
        moveCursorTo(std::min(px, std::max(0, screenWidth - 1)), std::min(py, std::max(0, screenHeight - 1)));
    sendMouseFlags(flag, 0, px, py);
}

void RyAirInput::handleWheel(int x, int y)
{
    // Qt counts a horizontal turn to the left as positive, the injection
    // layer a turn to the right: the sign flips on the way.
    unsigned flag = 0;
    int amount = 0;
    if (x != 0) {
        flag = RemoteInput::HorizontalWheel;
        amount = x == INT_MIN ? INT_MAX : -x;
    } else if (y != 0) {
        flag = RemoteInput::VerticalWheel;
        amount = y;
    } else {
        sendMouseFlags(0, 0, 0, 0);
        return;
    }
    // As much as a wheel turns in one report, and no more notches a second
    // than a hand turns it: the rest is dropped.
    amount = std::clamp(amount, -MaxWheelPerMessage, MaxWheelPerMessage);
    const qint64 now = nowMs();
    m_wheelBudget = std::min<double>(MaxWheelNotchesPerSecond,
                                     m_wheelBudget + (now - m_wheelBudgetAt) * MaxWheelNotchesPerSecond / 1000.0);
    m_wheelBudgetAt = now;
    const double notches = std::abs(amount) / 120.0;
    if (notches > m_wheelBudget) {
        const int allowed = static_cast<int>(m_wheelBudget * 120.0);
        if (allowed < 120) {
            qDebug() << "remote input: wheel turned faster than a hand turns it, dropped";
            return;
        }
        amount = amount < 0 ? -allowed : allowed;
    }
    m_wheelBudget -= std::abs(amount) / 120.0;
    sendMouseFlags(flag, amount, 0, 0);
}

void RyAirInput::sendMouseFlags(unsigned flags, int wheel, int px, int py)
{
    RemoteInput::MouseInput input;
    input.flags = flags;
    input.wheel = wheel;
    if (m_input->sendMouse(input) == 0) {
        qWarning() << "send input failed" << m_input->lastError();
        m_input->legacyMouseEvent(flags, px, py, 0);
    }
}

void RyAirInput::moveCursorTo(int px, int py)
{
    const int screenWidth = m_screenWidth;
    const int screenHeight = m_screenHeight;
    if (screenWidth <= 1 || screenHeight <= 1) {
        qDebug() << "remote input: screen size unknown, pointer not moved";
        return;
    }
    RemoteInput::MouseInput input;
    input.flags = RemoteInput::MouseMove | RemoteInput::MoveAbsolute;
    input.dx = normalise(px, screenWidth);
    input.dy = normalise(py, screenHeight);
    m_input->sendMouse(input);
    m_pointerMoved = true;
}

void RyAirInput::handleKey(int type, const QJsonObject& data)
{
    RemoteInput::KeyInput input;
    input.key = mapQtKey(data.value(QStringLiteral("key")).toInt());
    input.flags = type == InputKeyUp ? RemoteInput::KeyUp : 0u;
    m_input->sendKeys({input});
}

void RyAirInput::releaseInjected()
{
    std::lock_guard<std::mutex> lock(m_injectMutex);
    if (m_input)
        m_input->releaseHeld();
}

void RyAirInput::releaseAll()
{
    // Whatever this sender's input holds down, then the modifiers and
    // buttons the desktop reports down.
    m_input->releaseHeld();
    for (int key : {vk::LeftControl, vk::LeftAlt, vk::LeftWin, vk::LeftShift}) {
        if (m_input->isKeyDown(key))
            m_input->sendKeys({{key, 0, RemoteInput::KeyUp}});
    }
    const struct {
        int key;
        unsigned release;
    } buttons[] = {
        {vk::LeftButton, RemoteInput::LeftUp},
        {vk::RightButton, RemoteInput::RightUp},
        {vk::MiddleButton, RemoteInput::MiddleUp},
    };
    for (const auto& b : buttons) {
        if (m_input->isKeyDown(b.key)) {
            RemoteInput::MouseInput input;
            input.flags = b.release;
            m_input->sendMouse(input);
        }
    }
}

void RyAirInput::typeText(const QString& fullText)
{
    QString text = fullText;
    if (text.size() > MaxTextUnits) {
        qDebug() << "remote input: text of" << text.size() << "units cut to" << MaxTextUnits;
        text.truncate(MaxTextUnits);
        if (text.at(text.size() - 1).isHighSurrogate())
            text.chop(1);
    }
    // One call for the whole text: the layer paces what the text needs of
    // the keymap over all of it.
    std::vector<RemoteInput::KeyInput> keys;
    keys.reserve(static_cast<size_t>(text.size()) * 2);
    for (const QChar unit : text) {
        const char16_t u = unit.unicode();
        keys.push_back({0, u, RemoteInput::KeyUnicode});
        keys.push_back({0, u, RemoteInput::KeyUnicode | RemoteInput::KeyUp});
    }
    if (keys.empty())
        return;
    const int sent = m_input->sendKeys(keys);
    if (sent < static_cast<int>(keys.size()))
        qDebug() << "remote input:" << static_cast<int>(keys.size()) - sent << "of" << text.size()
                 << "text units not typed (no key for them, or past the keymap changes of one message)";
}

void RyAirInput::handleTouch(int type, const QJsonArray& points)
{
    if (!m_input->touchAvailable())
        return;
    if (!m_touchReady)
        m_touchReady = m_input->initializeTouch(MaxTouchPoints);
    qDebug() << "touch" << type << QJsonDocument(points).toJson(QJsonDocument::Compact);

    RemoteInput::TouchContact records[MaxTouchPoints];
    int count = 0;
    bool first = true;
    for (const QJsonValue& value : points) {
        if (count == MaxTouchPoints) {
            qDebug() << "touch: points beyond" << MaxTouchPoints << "ignored";
            break;
        }
        const QJsonObject point = value.toObject();
        const int width = point.value(QStringLiteral("width")).toInt();
        const int height = point.value(QStringLiteral("height")).toInt();
        if (width <= 0 || height <= 0 || width > MaxPictureSide || height > MaxPictureSide) {
            qDebug() << "touch: point without a usable picture size dropped";
            continue;
        }
        const double rawId = finite(point.value(QStringLiteral("pointId")));
        const quint32 pointId = static_cast<quint32>(static_cast<qint64>(std::clamp(rawId, -4294967295.0, 4294967295.0)));
        int contactId = 0;
        auto found = m_contacts.constFind(pointId);
        if (found != m_contacts.constEnd()) {
            contactId = found.value();
        } else if (m_contacts.size() >= MaxTouchPoints) {
            // No more fingers than the screen takes.
            qDebug() << "touch: a contact beyond" << MaxTouchPoints << "ignored";
            continue;
        } else if (!m_freeContactIds.isEmpty()) {
            contactId = m_freeContactIds.takeFirst();
        } else {
            contactId = m_contacts.size();
        }
        m_contacts.insert(pointId, contactId);

        const double x = finite(point.value(QStringLiteral("x")));
        const double y = finite(point.value(QStringLiteral("y")));
        const int screenWidth = m_screenWidth;
        const int screenHeight = m_screenHeight;
        if (first) {
            const double bound = 2.0 * MaxPictureSide;
            m_touchTrail.append(QPoint(static_cast<int>(std::clamp(x, -bound, bound)),
                                       static_cast<int>(std::clamp(y, -bound, bound))));
            // The trail stands for the touches since the last touch-up; a
            // sender that never lifts a finger keeps only the newest.
            if (m_touchTrail.size() > 64)
                m_touchTrail.remove(0, m_touchTrail.size() - 64);
            first = false;
        }
        const double sx = static_cast<double>(screenWidth) / width;
        const double sy = static_cast<double>(screenHeight) / height;

        RemoteInput::TouchContact& r = records[count++];
        r = RemoteInput::TouchContact();
        r.contactId = contactId;
        r.x = scaled(x, sx, screenWidth);
        r.y = scaled(y, sy, screenHeight);

        const double pressure = finite(point.value(QStringLiteral("pressure")));
        if (pressure != -1.0) {
            r.pressure = pressure > 0.0 ? static_cast<unsigned>(std::min(pressure * 120.0, 1024.0)) : 0u;
            r.mask |= RemoteInput::TouchMaskPressure;
        }
        const QJsonObject area = point.value(QStringLiteral("area")).toObject();
        if (finite(area.value(QStringLiteral("width"))) != 0.0) {
            r.mask |= RemoteInput::TouchMaskContactArea;
            r.left = scaled(finite(area.value(QStringLiteral("left"))), sx, screenWidth);
            r.top = scaled(finite(area.value(QStringLiteral("top"))), sy, screenHeight);
            r.right = scaled(finite(area.value(QStringLiteral("right"))), sx, screenWidth);
            r.bottom = scaled(finite(area.value(QStringLiteral("bottom"))), sy, screenHeight);
        }

        switch (type) {
        case InputTouchDown:
            r.pointerFlags =
                RemoteInput::TouchPointerDown | RemoteInput::TouchPointerInRange | RemoteInput::TouchPointerInContact;
            break;
        case InputTouchMove:
            r.pointerFlags =
                RemoteInput::TouchPointerUpdate | RemoteInput::TouchPointerInRange | RemoteInput::TouchPointerInContact;
            break;
        default:
            r.pointerFlags = RemoteInput::TouchPointerUp;
            m_touchTrail.clear();
            m_freeContactIds.append(contactId);
            m_contacts.remove(pointId);
            break;
        }
    }
    qDebug() << "touch contacts" << m_contacts;
    if (count > 0)
        m_input->injectTouch(records, count);
}

int RyAirInput::mapQtKey(int key)
{
    for (const KeyPair& k : kKeys) {
        if (k.qtKey == key)
            return k.virtualKey;
    }
    if ((key >= 0x30 && key <= 0x39) || (key >= 0x41 && key <= 0x5A))
        return key;
    if (key >= kQtKeyF1 && key <= kQtKeyF24)
        return vk::F1 + (key - kQtKeyF1);
    const char16_t ch = static_cast<char16_t>(key & 0xFFFF);
    int found = m_input->virtualKeyForCharacter(ch, RemoteInput::Layout::Current);
    if (found == -1)
        found = m_input->virtualKeyForCharacter(ch, RemoteInput::Layout::UsEnglish);
    if (found == -1)
        return 0;
    // The shift state the character needs is not applied: Shift comes from
    // the sender's own Shift key events.
    return found & 0xFF;
}

void RyAirInput::reportCursorShape(const QString& userId)
{
    {
        std::lock_guard<std::mutex> lock(m_injectMutex);
        reportCursorShapeLocked(userId);
    }
    flush();
}

void RyAirInput::reportCursorShapeLocked(const QString& userId)
{
    const RemoteInput::CursorKind kind = m_input->cursorKind();
    const int code = kind == RemoteInput::CursorKind::Other ? 0 : static_cast<int>(kind);
    if (code == m_lastCursor)
        return;
    m_lastCursor = code;
    QJsonObject data;
    data.insert(QStringLiteral("cursor"), code);
    queueMessage(InputCursorShape, data, userId);
}

void RyAirInput::addControlWidget(QObject* widget, const QString& userId, const QRect& videoRect,
                                  CursorCallback cursorCallback)
{
    if (!widget)
        return;
    {
        QMutexLocker lock(&m_mutex);
        if (m_widgets.contains(widget))
            return;
        m_widgets.insert(widget, userId);
        m_videoRects.insert(userId, videoRect);
        m_cursorCallbacks.insert(userId, std::move(cursorCallback));
    }
    // A cell deleted while watched must not leave its pointer or its
    // cursor callback behind.
    connect(widget, &QObject::destroyed, this, [this](QObject* o) { forgetWidget(o); }, Qt::DirectConnection);
    widget->installEventFilter(this);
}

void RyAirInput::removeControlWidget(const QString& userId)
{
    QObject* widget = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_videoRects.contains(userId))
            return;
        for (auto it = m_widgets.begin(); it != m_widgets.end(); ++it) {
            if (it.value() == userId) {
                widget = it.key();
                m_widgets.erase(it);
                break;
            }
        }
        m_videoRects.remove(userId);
        m_cursorCallbacks.remove(userId);
        m_pendingCursors.remove(userId);
    }
    if (widget) {
        widget->removeEventFilter(this);
        disconnect(widget, &QObject::destroyed, this, nullptr);
    }
}

void RyAirInput::forgetWidget(QObject* widget)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_widgets.find(widget);
    if (it == m_widgets.end())
        return;
    const QString userId = it.value();
    m_widgets.erase(it);
    const bool userHasAnother = std::any_of(m_widgets.cbegin(), m_widgets.cend(),
                                            [&](const QString& u) { return u == userId; });
    if (!userHasAnother) {
        m_videoRects.remove(userId);
        m_cursorCallbacks.remove(userId);
        m_pendingCursors.remove(userId);
    }
}

void RyAirInput::setVideoRect(const QString& userId, const QRect& rect)
{
    QMutexLocker lock(&m_mutex);
    m_videoRects.insert(userId, rect);
}

bool RyAirInput::eventFilter(QObject* watched, QEvent* event)
{
    QString userId;
    QRect rect;
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_widgets.constFind(watched);
        if (it == m_widgets.constEnd())
            return QObject::eventFilter(watched, event);
        userId = it.value();
        rect = m_videoRects.value(userId);
    }

    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
        const auto* e = static_cast<QMouseEvent*>(event);
        const int type = event->type() == QEvent::MouseButtonRelease ? InputButtonRelease
                         : event->type() == QEvent::MouseMove         ? InputPointerMove
                                                                      : InputButtonPress;
        QJsonObject data = positionData(e->pos(), rect);
        data.insert(QStringLiteral("button"), static_cast<int>(e->button()));
        sendInputMessage(type, data, userId);
        return true;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto* e = static_cast<QKeyEvent*>(event);
        QJsonObject data;
        data.insert(QStringLiteral("key"), e->key());
        data.insert(QStringLiteral("modifiers"), static_cast<int>(e->modifiers()));
        sendInputMessage(event->type() == QEvent::KeyPress ? InputKeyDown : InputKeyUp, data, userId);
        break;
    }
    case QEvent::FocusOut:
    case QEvent::Enter:
    case QEvent::Leave:
        sendInputMessage(InputReleaseAll, QJsonObject(), userId);
        break;
    case QEvent::Wheel: {
        const auto* e = static_cast<QWheelEvent*>(event);
        QJsonObject data;
        data.insert(QStringLiteral("x"), e->angleDelta().x());
        data.insert(QStringLiteral("y"), e->angleDelta().y());
        data.insert(QStringLiteral("width"), rect.width());
        data.insert(QStringLiteral("height"), rect.height());
        sendInputMessage(InputWheel, data, userId);
        break;
    }
    case QEvent::HoverMove: {
        const auto* e = static_cast<QHoverEvent*>(event);
        sendInputMessage(InputHover, positionData(e->pos(), rect), userId);
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

QByteArray RyAirInput::buildMessage(int type, const QJsonValue& data, const QString& userId) const
{
    QString selfId;
    {
        QMutexLocker lock(&m_mutex);
        selfId = m_selfId;
    }
    QJsonObject o;
    o.insert(QStringLiteral("type"), type);
    o.insert(QStringLiteral("data"), data);
    o.insert(QStringLiteral("id"), userId);
    o.insert(QStringLiteral("senderId"), selfId);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

void RyAirInput::sendInputMessage(int type, const QJsonValue& data, const QString& userId)
{
    emit sendDataToNetwork(userId, buildMessage(type, data, userId));
}

void RyAirInput::queueMessage(int type, const QJsonValue& data, const QString& userId)
{
    m_outbox.append({userId, buildMessage(type, data, userId)});
}

void RyAirInput::flush()
{
    QVector<Outgoing> out;
    {
        std::lock_guard<std::mutex> lock(m_injectMutex);
        out.swap(m_outbox);
    }
    for (const Outgoing& o : out)
        emit sendDataToNetwork(o.userId, o.data);
}
