#pragma once
// AutoStart as the desktop entry <config>/autostart/<name>.desktop, where
// <config> is XDG_CONFIG_HOME or ~/.config. The entry runs
//   Exec="<program path>" <arguments>
// with the path quoted and escaped as desktop entries require.
#include <QString>

#include "AutoStart.h"

namespace platform {

class XdgAutoStart : public AutoStart {
public:
    // configHome: the folder that holds "autostart" ("" for the user's).
    explicit XdgAutoStart(const QString& name, const QString& configHome = QString());

    QString command() const override;
    bool registerProgram(const QString& programPath, const QString& arguments) override;
    bool unregister() override;

    QString entryPath() const { return m_path; }

    // The Exec value that runs programPath with arguments (already in
    // desktop-entry form): the path in double quotes with ", `, $ and the
    // backslash escaped, then the string-level escaping of backslashes, and % as %%.
    // Empty for a path that a desktop entry cannot carry (a line break).
    static QString execValue(const QString& programPath, const QString& arguments);

private:
    QString m_name;
    QString m_path;
};

}  // namespace platform
