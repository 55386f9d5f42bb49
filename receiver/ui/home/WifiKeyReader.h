#pragma once
#include <QObject>
#include <QString>

// Reads the stored key of a Wi-Fi profile from the operating system without
// blocking the caller. The key is handed over once, in memory only; readers
// never log or store it.
class WifiKeyReader : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~WifiKeyReader() override = default;

    // Starts a read; keyRead follows once for it, on this object's thread,
    // with an empty key when it cannot be read.
    virtual void read(const QString& profile) = 0;

signals:
    void keyRead(const QString& profile, const QString& key);
};
