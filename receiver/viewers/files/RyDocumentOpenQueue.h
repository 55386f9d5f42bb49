#pragma once
// The line of files waiting to be handed to the desktop. Each open starts
// programs of the desktop (xdg-open and the viewer it may stay with), so a
// crowd of senders asking again and again must neither start them without
// end nor push out the one sender that asked once, and a request that was
// taken is opened in the end:
// - a request that was taken keeps its place until it is served; the line
//   holds at most one waiting request per sender (a sender whose request
//   waits is refused, Busy, until it is served), and is served in the
//   order the senders came, so each sender waits its turn;
// - when the line is full, a sender that has no place in it is refused
//   (Busy) and nothing is taken;
// - the room's own requests (the person at the room's screen) are each one
//   of their own, go first in the order they were asked, and start at once
//   while fewer than kMaxProcesses programs run; at most kMaxRoomWaiting of
//   them wait, further ones are refused (Busy);
// - a sender that leaves loses its waiting request, unless the room asked
//   for that file too;
// - at most one open of a sender is being decided at a time and
//   kMaxRunning of the senders' in all; an open that was decided but whose
//   program still runs (a viewer the desktop stays with) counts until that
//   program ends, and at most kMaxProcesses programs run at once;
// - a file that is being opened, waits to be, still shows, or was opened
//   less than kRecentMs ago is not asked for again (Duplicate).
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>

class RyDocumentOpenQueue {
public:
    static constexpr int kMaxRunning = 3;
    static constexpr int kMaxProcesses = 8;
    // As many as senders may be connected at once: each has its place.
    static constexpr int kMaxWaiting = 100;
    // The room's own requests that may wait for a program to end.
    static constexpr int kMaxRoomWaiting = 8;
    static constexpr qint64 kRecentMs = 5000;

    enum class Answer {
        Taken,      // waits or is being opened
        Duplicate,  // the same file is being opened, waits, shows or was opened a moment ago
        Busy,       // no place for it (the line is full, or the sender's own request waits): nothing was taken
    };

    // Starts opening path. decided is to run once the desktop has answered
    // (the open counts as done), ended once the program started for it has
    // gone; ended without decided counts as both.
    using Start = std::function<void(const QString& path, std::function<void()> decided,
                                     std::function<void()> ended)>;
    // Milliseconds on a steady clock.
    using Clock = std::function<qint64()>;

    explicit RyDocumentOpenQueue(Start start, Clock clock = Clock(), int maxWaiting = kMaxWaiting);
    // Opens still running end unheard.
    ~RyDocumentOpenQueue();
    RyDocumentOpenQueue(const RyDocumentOpenQueue&) = delete;
    RyDocumentOpenQueue& operator=(const RyDocumentOpenQueue&) = delete;

    // The sender key of the room's own requests (the files page): it can
    // be no sender's id.
    static QString roomKey();

    // Asks for path (a sender's file, by its real path) to be opened for
    // sender (roomKey() for the room).
    Answer request(const QString& sender, const QString& path);
    // The sender left: its waiting request goes (what runs runs on). The
    // path that went, or an empty one.
    QString forget(const QString& sender);

    // Whether path waits its turn (it was taken but is not being opened yet).
    bool waits(const QString& path) const;

    int running() const { return int(m_running.size()); }
    int processes() const { return int(m_processes.size()); }
    int waiting() const { return int(m_waiting.size()); }

private:
    struct Job {
        QString sender;
        QString path;
        quint64 serial = 0;
    };
    qint64 now() const;
    bool deciding(const QString& sender) const;
    int sendersRunning() const;
    bool mayStart(const Job& job) const;
    void startWhatMay();
    void decided(const Job& job);
    void ended(const Job& job);

    Start m_start;
    Clock m_clock;
    int m_maxWaiting;
    quint64 m_serial = 0;
    QHash<QString, QString> m_running;    // path -> sender, while being decided
    QHash<quint64, QString> m_processes;  // serial -> path, while its program runs
    std::deque<Job> m_waiting;            // the room's first, then in the order the senders came
    QHash<QString, qint64> m_recent;      // path -> when its open was decided
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
