#pragma once
// The receiver's per-user settings file "setting.ini": one QSettings in INI
// format with UTF-8 text; every write is synced at once so another COption
// on the same file sees it.
#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <memory>

class COption : public QObject {
    Q_OBJECT
public:
    explicit COption(QObject* parent = nullptr);
    COption(const QString& path, QObject* parent);
    ~COption() override;

    void open(const QString& path);
    QVariant value(const QString& group, const QString& key, const QVariant& defaultValue = QVariant()) const;
    // Whether key is one of the group's direct child keys (case-sensitive).
    bool contains(const QString& group, const QString& key) const;
    void setValue(const QString& group, const QString& key, const QVariant& value);

    // Path of setting.ini under the per-user data folder. Start-up passes
    // argv[0] (no application object yet); later callers pass "". The file
    // is seeded from <program folder>/config/setting.ini when missing.
    static QString settingsFilePath(const QString& programPath = QString());

private:
    std::unique_ptr<QSettings> m_settings;
};
