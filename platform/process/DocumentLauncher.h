#pragma once
// Opening a file with the desktop's default application for its type. The
// Linux implementation is XdgDocumentLauncher (xdg-open).
#include <QString>

#include <functional>
#include <memory>

namespace platform {

class DocumentLauncher {
public:
    // How an open ended.
    struct Outcome {
        enum Kind {
            Opened,         // the file's application was started (or is being)
            NoApplication,  // the desktop knows no application for the file's type
            Failed,         // anything else: the file missing, the application failed
        };
        Kind kind = Opened;
        QString why;  // for the log (the room is told in its own words by the caller)
    };
    using Finished = std::function<void(const Outcome& outcome)>;

    virtual ~DocumentLauncher() = default;

    // Hands path to the desktop and returns. finished runs once, on the
    // calling thread (it may run before open returns), as soon as the
    // desktop has answered or has been given its time to answer.
    virtual void open(const QString& path, Finished finished) = 0;

    // As open; ended runs once, on the calling thread, when the program
    // started for the file has gone: that may be long after finished, when
    // the desktop stays with the viewer it started. Launchers that cannot
    // tell run it right after finished.
    virtual void openWatched(const QString& path, Finished finished, std::function<void()> ended)
    {
        open(path, [finished = std::move(finished), ended = std::move(ended)](const Outcome& outcome) {
            finished(outcome);
            ended();
        });
    }

    // The implementation for this system.
    static std::unique_ptr<DocumentLauncher> create();
};

}  // namespace platform
