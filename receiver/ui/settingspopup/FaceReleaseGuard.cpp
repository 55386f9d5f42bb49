#include "FaceReleaseGuard.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

FaceReleaseGuard::FaceReleaseGuard(QWidget* popup, QObject* parent) : QObject(parent), m_popup(popup)
{
    m_popup->installEventFilter(this);
}

void FaceReleaseGuard::arm()
{
    m_armed.start();
}

bool FaceReleaseGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_popup || !m_armed.isValid())
        return false;
    if (event->type() == QEvent::MouseButtonPress) {
        m_armed.invalidate();
    } else if (event->type() == QEvent::MouseButtonRelease) {
        const bool samePress = m_armed.elapsed() < QApplication::doubleClickInterval();
        m_armed.invalidate();
        return samePress;
    }
    return false;
}
