#pragma once
// The line of files waiting to be handed to the desktop. Each open starts
// programs of the desktop (xdg-open and what it runs), so a sender that
// asks again and again must not start them again and again:
// - at most one open runs per sender, and kMaxRunning in all; a sender's
//   request that cannot start yet waits, the latest of a sender in place of
//   an earlier one, at most kMaxWaiting in all (the oldest go first);
// - a file that is being opened, waits to be, or was opened less than
//   kRecentMs ago is not asked for again.
#include <QHash>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

class RyDocumentOpenQueue {
public:
    static constexpr int kMaxRunning = 3;
    static constexpr int kMaxWaiting = 16;
    static constexpr qint64 kRecentMs = 5000;

    // Starts opening path; done is to run once that open has ended.
    using Start = std::function<void(const QString& path, std::function<void()> done)>;
    // Milliseconds on a steady clock.
    using Clock = std::function<qint64()>;

    explicit RyDocumentOpenQueue(Start start, Clock clock = Clock());
    // Opens still running end unheard.
    ~RyDocumentOpenQueue();
    RyDocumentOpenQueue(const RyDocumentOpenQueue&) = delete;
    RyDocumentOpenQueue& operator=(const RyDocumentOpenQueue&) = delete;

    // Asks for path (a sender's file, by its real path) to be opened for
    // sender: false when it is left out as above.
    bool request(const QString& sender, const QString& path);

    int running() const { return int(m_running.size()); }
    int waiting() const { return int(m_waiting.size()); }

private:
    struct Job {
        QString sender;
        QString path;
    };
    qint64 now() const;
    void startWhatMay();
    void ended(const Job& job);

    Start m_start;
    Clock m_clock;
    QHash<QString, QString> m_running;  // path -> sender
    std::deque<Job> m_waiting;
    QHash<QString, qint64> m_recent;    // path -> when its open ended
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
