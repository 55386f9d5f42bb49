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
    // The page for a download by hand after a failed check of the
    // downloaded files; empty: no browser is opened.
    QString downloadPage;
    // A check or download that receives nothing for this long fails.
    int transferTimeoutMs = 30000;
    // How the receiver ends once it has handed over to the updater or the
    // package. Empty: in order, as its close button ends it (the event
    // loops end with code, then the room hears the leave notice and the
    // own signalling server is stopped before main returns).
    std::function<void(int code)> endProcess;
    // Called on each new controller (tests put recording stand-ins there).
    std::function<void(UpdateMain*)> prepare;

    QString folder() const;
    bool hasService() const { return !serviceHost.isEmpty(); }
    void apply(UpdateMain* main) const;
};
