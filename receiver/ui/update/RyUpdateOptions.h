#pragma once
// What the receiver's update check and update flow are set up with: the
// program folder, the update service, the transfer time-out, and a hook
// that sees every update controller they make.
#include <QString>

#include <functional>

class UpdateMain;

// Registers the update resources (translation, pictures) of this library.
void ryUpdateInitResources();

struct RyUpdateOptions {
    // The folder whose config/update.ini holds the update; empty: the
    // application's folder.
    QString programDir;
    // The update service's address. While it is empty no check is sent
    // (a receiver that was not told where its updates come from asks no
    // one); downloads and installs of an update already described go on.
    QString serviceHost;
    // A check or download that receives nothing for this long fails.
    int transferTimeoutMs = 30000;
    // Called on each new controller (tests put recording stand-ins there).
    std::function<void(UpdateMain*)> prepare;

    QString folder() const;
    bool hasService() const { return !serviceHost.isEmpty(); }
    void apply(UpdateMain* main) const;
};
