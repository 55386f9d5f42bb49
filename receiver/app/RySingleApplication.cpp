#include "RySingleApplication.h"

#include <QKeyEvent>
#include <QWidget>

#include "RyWindowStack.h"
#include "SingleInstance.h"

RySingleApplication::RySingleApplication(int& argc, char** argv, bool gui) : QApplication(argc, argv, gui)
{
    init(QCoreApplication::applicationFilePath());
}

RySingleApplication::RySingleApplication(const QString& id, int& argc, char** argv, bool gui)
    : QApplication(argc, argv, gui)
{
    init(id);
}

RySingleApplication::~RySingleApplication() = default;

void RySingleApplication::init(const QString& id)
{
    m_instance = platform::SingleInstance::create(id);
    connect(m_instance.get(), &platform::SingleInstance::messageReceived, this,
            &RySingleApplication::messageReceived);
}

bool RySingleApplication::isRunning()
{
    return m_instance->isRunning();
}

QString RySingleApplication::id() const
{
    return m_instance->id();
}

bool RySingleApplication::sendMessage(const QString& message, int timeout)
{
    return m_instance->sendMessage(message, timeout);
}

void RySingleApplication::setActivationWindow(QWidget* window)
{
    m_window = window;
}

void RySingleApplication::activateWindow()
{
    if (!m_window)
        return;
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->showNormal();
    RyWindowStack::raise(m_window);
    m_window->activateWindow();
}

bool RySingleApplication::notify(QObject* receiver, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space)
            emit keyPressed(event->type() == QEvent::KeyPress);
    }
    return QApplication::notify(receiver, event);
}
