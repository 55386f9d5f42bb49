#pragma once
// Who is at an address, as the upload server's front sees it: this
// machine (loopback, any address of its interfaces, the receiver's own
// address), a connected sender (the address the command protocol recorded
// at its registration) or a stranger. Thread-safe.
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <string>

#include "CServeQueue.h"

class CPeerTable {
public:
    using Addresses = std::function<QList<QString>()>;

    // interfaces lists this machine's addresses; the default asks the
    // system. It is asked again at most every two seconds.
    explicit CPeerTable(Addresses interfaces = Addresses());

    // The address recorded for userId; an empty one forgets the sender.
    void setSender(const QString& userId, const QString& address);
    // The receiver's own address (the one in its download URLs).
    void setOwnAddress(const QString& address);

    PeerClass classify(const std::string& address);
    // The user ids recorded at an address, sorted.
    QStringList sendersAt(const QString& address);

    // An address's canonical text ("" when it is none).
    static QString canonical(const QString& address);

private:
    QMutex m_mutex;
    Addresses m_interfaces;
    QHash<QString, QString> m_senders;  // userId -> canonical address
    QHash<QString, int> m_senderCount;  // canonical address -> senders there
    QString m_own;
    QSet<QString> m_local;
    std::chrono::steady_clock::time_point m_localAt{};
    bool m_localRead = false;
};
