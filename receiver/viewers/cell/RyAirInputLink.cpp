#include "RyAirInputLink.h"

#include "RyAirInput.h"

void RyAirInputLink::addControlWidget(QObject* widget, const QString& userId, const QRect& videoRect,
                                      std::function<void(int)> cursorCallback)
{
    m_input->addControlWidget(widget, userId, videoRect, std::move(cursorCallback));
}

void RyAirInputLink::removeControlWidget(const QString& userId)
{
    m_input->removeControlWidget(userId);
}

void RyAirInputLink::setVideoRect(const QString& userId, const QRect& rect)
{
    m_input->setVideoRect(userId, rect);
}
