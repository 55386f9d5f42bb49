#pragma once
// Starting a program with the user's desktop session: one entry per
// program name holding the command line to run. The Linux implementation
// is XdgAutoStart (a desktop entry in the user's autostart folder).
#include <QString>

#include <memory>

namespace platform {

class AutoStart {
public:
    virtual ~AutoStart() = default;

    // The registered command line; empty when there is no entry (or it is
    // switched off).
    virtual QString command() const = 0;
    bool isRegistered() const { return !command().isEmpty(); }
    // Registers programPath followed by arguments (each quoted as needed);
    // false when it could not be written.
    virtual bool registerProgram(const QString& programPath, const QString& arguments) = 0;
    // Removes the entry; true when none is left.
    virtual bool unregister() = 0;

    // The implementation for this system, for the program called name.
    static std::unique_ptr<AutoStart> create(const QString& name);
};

}  // namespace platform
