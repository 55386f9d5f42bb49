#include "COption.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

COption::COption(QObject* parent) : QObject(parent) {}

COption::COption(const QString& path, QObject* parent) : QObject(parent)
{
    open(path);
}

COption::~COption() = default;

void COption::open(const QString& path)
{
    m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    m_settings->setIniCodec("UTF-8");
}

QVariant COption::value(const QString& group, const QString& key, const QVariant& defaultValue) const
{
    if (!m_settings)
        return defaultValue;
    m_settings->beginGroup(group);
    QVariant v = m_settings->value(key, defaultValue);
    m_settings->endGroup();
    return v;
}

bool COption::contains(const QString& group, const QString& key) const
{
    if (!m_settings)
        return false;
    m_settings->beginGroup(group);
    const QStringList keys = m_settings->childKeys();
    m_settings->endGroup();
    return keys.contains(key, Qt::CaseSensitive);
}

void COption::setValue(const QString& group, const QString& key, const QVariant& value)
{
    if (!m_settings)
        return;
    m_settings->beginGroup(group);
    m_settings->setValue(key, value);
    m_settings->endGroup();
    m_settings->sync();
}

QString COption::settingsFilePath(const QString& programPath)
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::DataLocation);
    QString programDir;
    if (!programPath.isEmpty()) {
        // Linux form of the program path: folder before the last '/', the
        // base name after it (no suffix to strip).
        const int slash = programPath.lastIndexOf('/');
        programDir = slash >= 0 ? programPath.left(slash) : QDir::currentPath();
        const QString baseName = slash >= 0 ? programPath.mid(slash + 1) : programPath;
        if (!baseName.isEmpty() && !base.contains(baseName, Qt::CaseSensitive))
            base += "/" + baseName;
    }
    if (QCoreApplication::instance())
        programDir = QCoreApplication::applicationDirPath();

    const QString file = base + "/config/setting.ini";
    if (!QFileInfo::exists(file)) {
        QDir().mkpath(base + "/config");
        // With no program folder known there is no seed (and no file is
        // copied from the root folder); the file comes at the first write.
        if (!programDir.isEmpty() && QFile::copy(programDir + "/config/setting.ini", file)) {
            // The copy keeps the seed's permissions; an installed seed may
            // be read-only, the user's own file must take writes.
            QFile::setPermissions(file, QFile::permissions(file) | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
    }
    return file;
}
