#pragma once
// The receiver's application object: a QApplication of which one instance
// runs per program file and user. A later start finds the running one,
// hands it a message ("show") and ends; the running one reports it as
// messageReceived. It also reports the Space key going down and up
// anywhere in the application.
#include <QApplication>
#include <QWidget>
#include <QPointer>
#include <QString>

#include <memory>

namespace platform {
class SingleInstance;
}

class RySingleApplication : public QApplication {
    Q_OBJECT
public:
    // The default id: the application's file path.
    RySingleApplication(int& argc, char** argv, bool gui = true);
    RySingleApplication(const QString& id, int& argc, char** argv, bool gui = true);
    ~RySingleApplication() override;

    // Whether another instance with the same id runs; when none does, this
    // one starts taking messages.
    bool isRunning();
    QString id() const;

    // The window activateWindow() brings forward.
    void setActivationWindow(QWidget* window);
    QWidget* activationWindow() const { return m_window; }

    bool notify(QObject* receiver, QEvent* event) override;

signals:
    void messageReceived(QString message);
    void openUrl(QString url);
    void keyPressed(bool isPressed);

public slots:
    // Sends message to the running instance; true when it confirmed it.
    bool sendMessage(const QString& message, int timeout = 5000);
    // Shows the activation window in its normal state, raises and
    // activates it.
    void activateWindow();

private:
    void init(const QString& id);

    std::unique_ptr<platform::SingleInstance> m_instance;
    QPointer<QWidget> m_window;
};
