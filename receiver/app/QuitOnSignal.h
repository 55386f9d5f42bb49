#pragma once
// Ends the application in order when the process gets SIGINT or SIGTERM
// (Ctrl-C in a terminal, or a service manager stopping it): the signal is
// passed through a socket pair to the main thread, which asks the event
// loop to quit, so that the controller and the hub are destroyed and the
// local signalling server is stopped as at a normal exit.
#include <QObject>

class QSocketNotifier;

class QuitOnSignal : public QObject {
    Q_OBJECT
public:
    explicit QuitOnSignal(QObject* parent = nullptr);
    ~QuitOnSignal() override;

    // Whether the handlers are in place.
    bool isActive() const { return m_notifier != nullptr; }

private:
    void onSignal();

    QSocketNotifier* m_notifier = nullptr;
};
