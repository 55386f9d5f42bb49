#pragma once
#include "WifiKeyReader.h"

// Reads a Wi-Fi key through NetworkManager's command line tool:
//   nmcli -s -g 802-11-wireless-security.psk connection show id <profile>
// with a short time-out. Without nmcli every key reads empty.
class NmcliWifiKeyReader : public WifiKeyReader {
    Q_OBJECT
public:
    static constexpr int kDefaultTimeoutMs = 3000;

    // An empty program looks nmcli up on the PATH.
    explicit NmcliWifiKeyReader(QObject* parent = nullptr, const QString& program = QString(),
                                int timeoutMs = kDefaultTimeoutMs);

    void read(const QString& profile) override;

    // The key in nmcli's terse output: its first line, with the escaped
    // colons and backslashes restored.
    static QString parseKey(const QByteArray& output);

private:
    QString m_program;
    int m_timeoutMs;
};
