#include "UpdateIni.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

QStringList updateIniKeyOrder(const QString& section)
{
    if (section == QLatin1String("update")) {
        // The order of a check's writes, then the keys other steps write.
        return {"isDown",   "need",       "downUrl",    "versionName", "versionTitle",
                "versionContent", "versionCode", "add", "del", "updateDir",
                "total_size", "ignoreCode", "move", "back"};
    }
    if (section == QLatin1String("exe"))
        return {"exeName"};
    if (section == QLatin1String("system"))
        return {"logfiles"};
    return {};
}

namespace {

struct IniSection {
    QByteArray header;            // "[update]", empty for the leading lines
    QList<QByteArray> lines;      // key lines as Qt wrote them
};

QByteArray lineKey(const QByteArray& line)
{
    const int eq = line.indexOf('=');
    return (eq < 0 ? line : line.left(eq)).trimmed();
}

}  // namespace

QByteArray reorderIniText(const QByteArray& text)
{
    QList<IniSection> sections;
    sections.append(IniSection());
    const QList<QByteArray> lines = text.split('\n');
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        if (line.startsWith('[')) {
            IniSection s;
            s.header = line;
            sections.append(s);
        } else {
            sections.last().lines.append(line);
        }
    }

    QByteArray out;
    bool first = true;
    for (IniSection& s : sections) {
        if (s.header.isEmpty() && s.lines.isEmpty())
            continue;
        const QString name = QString::fromUtf8(s.header.mid(1, s.header.size() - 2));
        const QStringList order = updateIniKeyOrder(name);
        std::stable_sort(s.lines.begin(), s.lines.end(), [&](const QByteArray& a, const QByteArray& b) {
            int ra = order.indexOf(QString::fromUtf8(lineKey(a)));
            int rb = order.indexOf(QString::fromUtf8(lineKey(b)));
            if (ra < 0)
                ra = order.size();
            if (rb < 0)
                rb = order.size();
            return ra < rb;
        });
        if (!first)
            out += '\n';
        first = false;
        if (!s.header.isEmpty())
            out += s.header + '\n';
        for (const QByteArray& l : s.lines)
            out += l + '\n';
    }
    return out;
}

namespace {

// Both directions go through a scratch file in Qt's own INI format, so the
// parsing and the value encoding are exactly Qt's.
bool readOrderedIni(QIODevice& device, QSettings::SettingsMap& map)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return false;
    const QString path = dir.filePath(QStringLiteral("read.ini"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(device.readAll());
    }
    QSettings s(path, QSettings::IniFormat);
    s.setIniCodec("UTF-8");
    const QStringList keys = s.allKeys();
    for (const QString& k : keys)
        map.insert(k, s.value(k));
    return s.status() == QSettings::NoError;
}

bool writeOrderedIni(QIODevice& device, const QSettings::SettingsMap& map)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return false;
    const QString path = dir.filePath(QStringLiteral("write.ini"));
    {
        QSettings s(path, QSettings::IniFormat);
        s.setIniCodec("UTF-8");
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            s.setValue(it.key(), it.value());
        s.sync();
        if (s.status() != QSettings::NoError)
            return false;
    }
    QFile f(path);
    QByteArray text;
    if (f.open(QIODevice::ReadOnly))
        text = f.readAll();
    else if (!map.isEmpty())
        return false;
    const QByteArray out = reorderIniText(text);
    return device.write(out) == out.size();
}

}  // namespace

QSettings::Format updateIniFormat()
{
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("ini"), readOrderedIni, writeOrderedIni, Qt::CaseSensitive);
    return format;
}

QSettings* openUpdateIni(const QString& path, QObject* parent)
{
    return new QSettings(path, updateIniFormat(), parent);
}
