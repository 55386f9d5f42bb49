#pragma once
#include "DocumentLauncher.h"

namespace platform {

// Runs "xdg-open file://PATH" (found on the PATH) and reads its exit status:
// xdg-open ends with a code other than 0 when it finds no application for
// the file (3), when the file is missing (2) or when the application it
// chose failed to start (4). With some desktops it stays until the
// application ends instead; once it has run for decideMs the open counts as
// done, and a later end (a viewer closed with an error) is not reported;
// openWatched tells when the process has gone.
// What it prints goes to this process's own output (the log).
class XdgDocumentLauncher : public DocumentLauncher {
public:
    explicit XdgDocumentLauncher(int decideMs = 15000) : m_decideMs(decideMs) {}
    void open(const QString& path, Finished finished) override;
    void openWatched(const QString& path, Finished finished, std::function<void()> ended) override;

private:
    int m_decideMs;
};

}  // namespace platform
