#pragma once
// Opening a file with the desktop's default application for its type. The
// Linux implementation is XdgDocumentLauncher (xdg-open).
#include <QString>

#include <functional>
#include <memory>

namespace platform {

class DocumentLauncher {
public:
    // Why a file could not be opened, for the log (the room is told in its
    // own words by the caller).
    using Failed = std::function<void(const QString& why)>;

    virtual ~DocumentLauncher() = default;

    // Hands path to the desktop and returns at once. failed runs later, on
    // the calling thread, when the desktop reports that it found no way to
    // open the file or that opening it failed; it does not run once the
    // file's application has been started.
    virtual void open(const QString& path, Failed failed) = 0;

    // The implementation for this system.
    static std::unique_ptr<DocumentLauncher> create();
};

}  // namespace platform
