#pragma once
// Launcher of the receiver's own signalling server: the program "Signalling"
// in the receiver's program folder, run with "-c configure.xml" and that
// folder as working directory, detached so that it outlives a receiver that
// ends abnormally. At the receiver's orderly exit only instances of that
// very program file run by the same user are ended: another user's server,
// or a program of the same name from elsewhere, is left alone.
#include <QObject>
#include <QString>

#include <memory>

namespace platform {
class ProcessTable;
}

class RySignalServer : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kProgramName = "Signalling";

    // The program folder is the application's folder; the system's process
    // table.
    explicit RySignalServer(QObject* parent = nullptr);
    // A given program folder and process table (tests).
    RySignalServer(const QString& programFolder, std::unique_ptr<platform::ProcessTable> table,
                   QObject* parent = nullptr);
    ~RySignalServer() override;

    // Program folder + "/Signalling".
    QString programPath() const;

    // Whether a process named "Signalling" other than this one runs (any
    // folder, any user: such a server may already hold the signalling
    // port). A failed snapshot counts as none.
    bool isRunning();

    // Starts the server detached; the outcome is not reported (a missing
    // program shows as a failed login later).
    void start();

    // start() when isRunning() finds none; whether it started one.
    bool startUnlessRunning();

    // Asks every process that runs this program file (same path, same
    // user), other than this one, to end. Returns how many were told.
    int stop();

private:
    QString m_folder;
    std::unique_ptr<platform::ProcessTable> m_table;
};
