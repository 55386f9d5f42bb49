#include "NcFramelessHelper.h"

#include <QEvent>
#include <QWidget>

// Qt's exported accessor of a widget's shared data; it tells whether the
// widget is already inside its destructor.
Q_WIDGETS_EXPORT QWidgetData* qt_qwidget_data(QWidget* widget);

NcFramelessHelper::NcFramelessHelper(QObject* parent)
    : QObject(parent)
{
}

NcFramelessHelper::~NcFramelessHelper()
{
    for (auto it = m_states.begin(); it != m_states.end(); ++it) {
        NcFramelessWidgetState* state = it.value();
        QWidget* w = state->widget();
        // The usual owner of a helper is the widget it serves: when that
        // widget is being destroyed there is nothing left to restore.
        if (!qt_qwidget_data(w)->in_destructor) {
            w->removeEventFilter(this);
            state->restoreWidget();
        }
        delete state;
    }
    m_states.clear();
}

void NcFramelessHelper::setMovable(bool movable)
{
    m_options.movable = movable;
}

void NcFramelessHelper::setResizable(bool resizable)
{
    m_options.resizable = resizable;
}

void NcFramelessHelper::setRubberBandOnMove(bool on)
{
    m_options.rubberBandOnMove = on;
    for (NcFramelessWidgetState* s : qAsConst(m_states))
        s->updateRubberBand();
}

void NcFramelessHelper::setRubberBandOnResize(bool on)
{
    m_options.rubberBandOnResize = on;
    for (NcFramelessWidgetState* s : qAsConst(m_states))
        s->updateRubberBand();
}

void NcFramelessHelper::attach(QWidget* widget)
{
    if (!widget)
        return;
    if (NcFramelessWidgetState* s = m_states.value(widget)) {
        s->resetCursor(m_defaultCursor);
        return;
    }
    m_states.insert(widget, new NcFramelessWidgetState(&m_options, widget, m_defaultCursor));
    widget->installEventFilter(this);
    connect(widget, &QObject::destroyed, this, &NcFramelessHelper::forget);
}

void NcFramelessHelper::forget(QObject* widget)
{
    delete m_states.take(widget);
}

bool NcFramelessHelper::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Leave:
    case QEvent::HoverMove:
        if (NcFramelessWidgetState* s = m_states.value(watched))
            s->handleEvent(event);
        break;
    default:
        break;
    }
    return false;
}
