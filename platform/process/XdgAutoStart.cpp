#include "XdgAutoStart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

namespace platform {

namespace {

QString userConfigHome()
{
    const QString xdg = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir::homePath() + QStringLiteral("/.config");
}

// The text of a "key=value" line of the [Desktop Entry] group.
QString entryValue(const QString& path, const QString& key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream in(&file);
    in.setCodec("UTF-8");
    bool inGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith('[')) {
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inGroup)
            continue;
        const int eq = line.indexOf('=');
        if (eq > 0 && line.left(eq).trimmed() == key)
            return line.mid(eq + 1).trimmed();
    }
    return QString();
}

}  // namespace

std::unique_ptr<AutoStart> AutoStart::create(const QString& name)
{
    return std::make_unique<XdgAutoStart>(name);
}

XdgAutoStart::XdgAutoStart(const QString& name, const QString& configHome) : m_name(name)
{
    const QString home = configHome.isEmpty() ? userConfigHome() : configHome;
    m_path = home + QStringLiteral("/autostart/") + name + QStringLiteral(".desktop");
}

QString XdgAutoStart::execValue(const QString& programPath, const QString& arguments)
{
    if (programPath.contains('\n') || programPath.contains('\r') || arguments.contains('\n') ||
        arguments.contains('\r'))
        return QString();
    QString quoted;
    for (const QChar c : programPath) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    QString value = '"' + quoted + '"';
    if (!arguments.isEmpty())
        value += ' ' + arguments;
    // The string-level escape applies on top of the quoting rule.
    value.replace('\\', QStringLiteral("\\\\"));
    value.replace('%', QStringLiteral("%%"));
    return value;
}

QString XdgAutoStart::command() const
{
    if (!QFileInfo::exists(m_path))
        return QString();
    // An entry switched off by the desktop's settings does not run.
    const QString hidden = entryValue(m_path, QStringLiteral("Hidden"));
    if (hidden.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return QString();
    return entryValue(m_path, QStringLiteral("Exec"));
}

bool XdgAutoStart::registerProgram(const QString& programPath, const QString& arguments)
{
    const QString exec = execValue(programPath, arguments);
    if (exec.isEmpty())
        return false;
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
        return false;
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream out(&file);
    out.setCodec("UTF-8");
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=" << m_name << "\n"
        << "Exec=" << exec << "\n"
        << "Terminal=false\n"
        << "X-GNOME-Autostart-enabled=true\n";
    out.flush();
    return file.commit();
}

bool XdgAutoStart::unregister()
{
    if (!QFileInfo::exists(m_path))
        return true;
    return QFile::remove(m_path);
}

}  // namespace platform
