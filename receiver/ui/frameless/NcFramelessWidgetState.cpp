#include "NcFramelessWidgetState.h"

#include "NcWindowPlace.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QRubberBand>
#include <QScreen>
#include <QWidget>

NcEdgeHit NcEdgeHit::test(const QRect& r, const QPoint& p)
{
    NcEdgeHit h;
    const int x = r.x(), y = r.y(), w = r.width(), hgt = r.height();
    h.left = p.x() >= x && p.x() <= x + kBand;
    h.right = p.x() >= x + w - kBand && p.x() <= x + w;
    h.top = p.y() >= y && p.y() <= y + kBand;
    h.bottom = p.y() >= y + hgt - kBand && p.y() <= y + hgt;
    h.topLeft = h.top && h.left;
    h.bottomLeft = h.bottom && h.left;
    h.topRight = h.top && h.right;
    h.bottomRight = h.bottom && h.right;
    h.onEdge = h.left || h.right || h.top || h.bottom;
    return h;
}

NcFramelessWidgetState::NcFramelessWidgetState(const NcFramelessOptions* options, QWidget* widget,
                                               const QCursor& defaultCursor)
    : m_options(options)
    , m_widget(widget)
    , m_oldFlags(widget->windowFlags())
    , m_wasVisible(widget->isVisible())
    , m_widgetCursor(defaultCursor)
    , m_globalPositions(options->globalPositions)
{
    m_widget->setMouseTracking(true);
    // Changing the flags hides the widget; it is shown again below.
    m_widget->setWindowFlags(m_oldFlags | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint
                             | Qt::WindowMinimizeButtonHint);
    m_widget->setAttribute(Qt::WA_Hover, true);
    updateRubberBand();
    if (m_wasVisible)
        m_widget->setVisible(true);
}

NcFramelessWidgetState::~NcFramelessWidgetState()
{
    delete m_rubberBand;
}

void NcFramelessWidgetState::restoreWidget()
{
    m_widget->setMouseTracking(false);
    m_widget->setWindowFlags(m_oldFlags);
    m_widget->setAttribute(Qt::WA_Hover, false);
    m_widget->setVisible(m_wasVisible);
    delete m_rubberBand;
    m_rubberBand = nullptr;
}

void NcFramelessWidgetState::updateRubberBand()
{
    const bool wanted = m_options->rubberBandOnMove || m_options->rubberBandOnResize;
    if (wanted && !m_rubberBand) {
        m_rubberBand = new QRubberBand(QRubberBand::Rectangle);
    } else if (!wanted && m_rubberBand) {
        delete m_rubberBand;
        m_rubberBand = nullptr;
    }
}

void NcFramelessWidgetState::handleEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        press(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::MouseButtonRelease:
        release(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::MouseMove:
        move(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::HoverMove:
        hover(hoverPosition(static_cast<QHoverEvent*>(event)->pos()));
        break;
    case QEvent::Leave:
        if (!m_pressed)
            m_widget->unsetCursor();
        break;
    default:
        break;
    }
}

QPoint NcFramelessWidgetState::eventPosition(QMouseEvent* e) const
{
    return m_globalPositions ? e->globalPos() : m_widget->mapToParent(e->pos());
}

QPoint NcFramelessWidgetState::hoverPosition(const QPoint& local) const
{
    return m_globalPositions ? m_widget->mapToGlobal(local) : m_widget->mapToParent(local);
}

void NcFramelessWidgetState::press(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint pos = eventPosition(e);
    const QRect frame = frameOnScreen();
    m_pressed = true;
    m_pressEdge = NcEdgeHit::test(frame, pos);
    m_pressOffset = pos - frame.topLeft();
    // The press's screen position comes from the X server, and so does the
    // frame: Qt's own idea of where the window stands can be stale after a
    // window manager moved it. Qt is told where it really is before the
    // drag moves it on from there; else a move to where Qt wrongly thinks
    // it is already would be dropped.
    const bool drags = m_pressEdge.onEdge ? m_options->resizable : m_options->movable;
    if (drags && frame.topLeft() != m_widget->frameGeometry().topLeft())
        m_widget->move(frame.topLeft());
    const bool band = m_pressEdge.onEdge ? m_options->rubberBandOnResize : m_options->rubberBandOnMove;
    if (band && m_rubberBand) {
        m_rubberBand->setGeometry(frame);
        m_rubberBand->show();
    }
}

void NcFramelessWidgetState::release(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    m_pressOffset = QPoint();
    m_pressEdge = NcEdgeHit();
    if (m_rubberBand && m_rubberBand->isVisible()) {
        m_rubberBand->hide();
        setFrameRect(m_rubberBand->geometry());
    }
}

void NcFramelessWidgetState::move(QMouseEvent* e)
{
    const QPoint pos = eventPosition(e);
    if (m_pressed) {
        if (m_options->resizable && m_pressEdge.onEdge) {
            resizeTo(pos);
        } else if (m_options->movable) {
            const QPoint topLeft = keptOnScreen(pos - m_pressOffset, pos);
            if (m_options->rubberBandOnMove && m_rubberBand && m_rubberBand->isVisible())
                m_rubberBand->move(topLeft);
            else
                m_widget->move(topLeft);
        }
        return;
    }
    hover(pos);
}

void NcFramelessWidgetState::hover(const QPoint& pos)
{
    if (m_options->resizable)
        updateCursorShape(pos);
}

void NcFramelessWidgetState::resizeTo(const QPoint& pos)
{
    const bool onBand = m_options->rubberBandOnResize && m_rubberBand && m_rubberBand->isVisible();
    const QRect orig = onBand ? m_rubberBand->geometry() : m_widget->frameGeometry();
    QRect r = orig;
    const NcEdgeHit& h = m_pressEdge;
    const bool moveLeft = h.left;
    const bool moveRight = h.right && !h.left;
    const bool moveTop = h.top;
    const bool moveBottom = h.bottom && !h.top;
    if (moveLeft)
        r.setLeft(pos.x());
    if (moveRight)
        r.setRight(pos.x());
    if (moveTop)
        r.setTop(pos.y());
    if (moveBottom)
        r.setBottom(pos.y());
    if (!r.isValid())
        return;

    // A side that would take the widget past its size limits goes back to
    // where it was, so the opposite side never moves.
    const QMargins m = frameMargins();
    const int width = r.width() - m.left() - m.right();
    const int height = r.height() - m.top() - m.bottom();
    if (width < m_widget->minimumWidth() || width > m_widget->maximumWidth()) {
        if (moveLeft)
            r.setLeft(orig.left());
        else
            r.setRight(orig.right());
    }
    if (height < m_widget->minimumHeight() || height > m_widget->maximumHeight()) {
        if (moveTop)
            r.setTop(orig.top());
        else
            r.setBottom(orig.bottom());
    }
    if (onBand)
        m_rubberBand->setGeometry(r);
    else
        setFrameRect(r);
}

QRect NcFramelessWidgetState::frameOnScreen() const
{
    const QRect frame = m_widget->frameGeometry();
    if (!m_globalPositions || !m_widget->isWindow())
        return frame;
    const QPoint frameToClient = m_widget->geometry().topLeft() - frame.topLeft();
    return QRect(NcWindowPlace::topLeftOnScreen(m_widget) - frameToClient, frame.size());
}

QPoint NcFramelessWidgetState::keptOnScreen(const QPoint& topLeft, const QPoint& pointer) const
{
    if (!m_globalPositions || !m_widget->isWindow())
        return topLeft;
    const QScreen* screen = QGuiApplication::screenAt(pointer);
    if (!screen)
        screen = m_widget->screen();
    if (!screen)
        return topLeft;
    // The work area: the screen less the panels that reserve a part of it.
    const QRect area = screen->availableGeometry();
    const QSize size = m_widget->frameGeometry().size();
    // A window bigger than the area keeps its top left corner in it.
    return QPoint(qMax(area.left(), qMin(topLeft.x(), area.right() + 1 - size.width())),
                  qMax(area.top(), qMin(topLeft.y(), area.bottom() + 1 - size.height())));
}

QMargins NcFramelessWidgetState::frameMargins() const
{
    const QRect g = m_widget->geometry();
    const QRect f = m_widget->frameGeometry();
    return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
}

void NcFramelessWidgetState::setFrameRect(const QRect& frame)
{
    // Edges are tested and followed on the frame; the widget's own geometry
    // is the frame less whatever the window system still draws around it.
    m_widget->setGeometry(frame.marginsRemoved(frameMargins()));
}

void NcFramelessWidgetState::updateCursorShape(const QPoint& pos)
{
    if (m_widget->isFullScreen() || m_widget->isMaximized()) {
        if (m_cursorChanged) {
            m_widget->unsetCursor();
            m_cursorChanged = false;
        }
        return;
    }
    m_hoverEdge = NcEdgeHit::test(m_widget->frameGeometry(), pos);
    const NcEdgeHit& h = m_hoverEdge;
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (h.topLeft || h.bottomRight)
        shape = Qt::SizeFDiagCursor;
    else if (h.topRight || h.bottomLeft)
        shape = Qt::SizeBDiagCursor;
    else if (h.left || h.right)
        shape = Qt::SizeHorCursor;
    else if (h.top || h.bottom)
        shape = Qt::SizeVerCursor;
    else {
        if (m_cursorChanged) {
            m_widget->unsetCursor();
            m_widget->setCursor(m_widgetCursor);
            m_cursorChanged = false;
        }
        return;
    }
    m_widget->setCursor(shape);
    m_cursorChanged = true;
}
