#pragma once
// The receiver's log file, when the environment names one (VISORRA_LOG, as
// scripts/run-receiver.sh does): the receiver that runs begins it anew and
// writes its standard error there; a later start that finds a receiver
// running leaves it as it is. Until the single-instance check has decided
// which of the two this process is, what it writes on standard error is
// held back. Without VISORRA_LOG nothing changes: standard error stays
// where it was.
namespace startup {

class ReceiverLog {
public:
    // Holds standard error back from here on (nothing without a log file).
    static void holdUntilDecided();
    // This process is the receiver that runs: the log file is begun anew
    // with what was held, and standard error (also of the programs it
    // starts) goes on there. Only the first call acts.
    static void begin();
    // Another receiver runs and writes the log: what was held, and what
    // this process writes on standard error from here on, is dropped.
    static void leaveToTheRunning();
};

}  // namespace startup
