#pragma once

// The process's crash handler: on SIGSEGV, SIGABRT, SIGBUS, SIGFPE or
// SIGILL it writes a report (signal, time, fault address, backtrace) into a
// new file in the report folder, then lets the signal take its default
// course, so the process still dies of it. The handler runs on an
// alternate signal stack (so that a stack overflow can be reported too)
// and makes only async-signal-safe calls.
namespace CrashSignals {

// Sets the folder for reports (absolute, existing) and, the first time,
// installs the handler. False when the folder text does not fit.
bool install(const char* folder);

// Folder of the reports, empty before install.
const char* folder();

} // namespace CrashSignals
