// libFuzzer target over the LAN announcement: what other receivers (or
// anything on the LAN) send to UDP 21059, read the way RyAirSocket reads
// it: CAirItemTable::parse, then accept into the table, with expiry in
// between. The input is a sequence of records (see FuzzApp.h): the
// selector picks the sending address (IPv4, IPv6, v4-mapped) and how many
// seconds pass before the datagram; the bytes are the datagram.
//
// Checked besides "no crash, no leak, no hang, no undefined behaviour":
//  - a taken entry carries the sender's address as ip and an URL on it,
//    and never the receiver's own id;
//  - the changes reported (added, removed) replay to exactly the table;
//  - after more than seven quiet seconds the table is empty.
#include <QHostAddress>
#include <QMap>

#include <cstdio>
#include <cstdlib>

#include "CAirItemTable.h"
#include "FuzzApp.h"

namespace {

[[noreturn]] void fail(const char* what, const QString& detail = QString())
{
    std::fprintf(stderr, "AnnouncementFuzz: %s %s\n", what, detail.toUtf8().constData());
    std::abort();
}

const QString kOwnId = QStringLiteral("own-receiver-id");

void replay(QMap<QString, RyAirItemInfo>& shadow, const std::vector<CAirItemTable::Change>& changes)
{
    for (const auto& c : changes) {
        if (c.added) {
            if (shadow.contains(c.info.id))
                fail("added twice without removal:", c.info.id);
            shadow.insert(c.info.id, c.info);
        } else {
            if (!shadow.contains(c.info.id) || shadow.value(c.info.id) != c.info)
                fail("removed what was not there:", c.info.id);
            shadow.remove(c.info.id);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QHostAddress kSenders[] = {
        QHostAddress(QStringLiteral("192.168.1.20")), QHostAddress(QStringLiteral("10.1.2.3")),
        QHostAddress(QStringLiteral("fe80::1")), QHostAddress(QStringLiteral("::ffff:192.168.1.20"))};
    CAirItemTable table;
    QMap<QString, RyAirItemInfo> shadow;
    qint64 now = 1700000000;

    fuzzapp::Records records(data, size);
    uint8_t selector = 0;
    std::string bytes;
    int count = 0;
    while (records.next(selector, bytes) && count++ < 256) {
        const QHostAddress& from = kSenders[selector & 3];
        now += (selector >> 2) & 15;
        replay(shadow, table.expire(now));

        RyAirItemInfo info;
        if (!CAirItemTable::parse(QByteArray::fromStdString(bytes), from, kOwnId, info))
            continue;
        if (info.ip != from.toString())
            fail("entry not on the sender's address:", info.ip);
        if (!info.url.startsWith(QStringLiteral("http://") + info.ip))
            fail("URL not on the sender's address:", info.url);
        if (info.id == kOwnId)
            fail("own announcement taken");
        replay(shadow, table.accept(info, now));
        if (!table.items().contains(info.id))
            fail("accepted entry missing:", info.id);
        if (shadow != table.items())
            fail("reported changes do not match the table");
    }
    replay(shadow, table.expire(now + CAirItemTable::kMaxAgeSeconds + 1));
    if (!table.items().isEmpty() || !shadow.isEmpty())
        fail("entries outlive their age");
    return 0;
}
