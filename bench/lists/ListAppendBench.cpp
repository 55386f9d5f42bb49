// What one append costs the list file writer when the present senders'
// lists alone are beyond the budget: lists of present senders are left on
// disk beyond it, then one-entry appends go to them in turn, each flushed.
// Counts the writes, the bytes written (wchar of /proc/self/io) and the
// time per append, and whether the budget held after each.
//
//   list_append_bench [lists] [entries per list] [appends]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "RyListFileWriter.h"

namespace {

long long writtenBytes()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "wchar:")
            return value;
    return -1;
}

QJsonObject entry(int n)
{
    return QJsonObject{{"n", n}, {"url", QString("http://10.0.0.1:1989/www/files/u/p%1.png").arg(n)},
                       {"pad", QString(900, QLatin1Char('x'))}};
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int lists = argc > 1 ? std::atoi(argv[1]) : 40;
    const int perList = argc > 2 ? std::atoi(argv[2]) : 250;
    const int appends = argc > 3 ? std::atoi(argv[3]) : 200;
    QTemporaryDir dir;
    QSet<QString> present;
    for (int i = 0; i < lists; ++i) {
        const QString id = QString("p%1").arg(i);
        QDir().mkpath(dir.path() + "/" + id);
        QJsonArray data;
        for (int n = 0; n < perList; ++n)
            data.append(entry(n));
        const QString path = dir.path() + "/" + id + "/" + id + ".json";
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QJsonDocument(QJsonObject{{"data", data}, {"size", perList}}).toJson());
        present.insert(path);
    }
    const auto onDisk = [&] {
        qint64 sum = 0;
        for (const QString& p : present)
            sum += QFileInfo(p).size();
        return sum;
    };
    const qint64 start = onDisk();
    RyListFileWriter writer(5);
    writer.setRoot(dir.path());
    writer.setPresent(present);
    int held = 0;
    const long long bytes0 = writtenBytes();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < appends; ++i) {
        writer.append(dir.path() + QString("/p%1/p%1.json").arg(i % lists), QJsonArray{entry(100000 + i)});
        writer.flush();
        held += onDisk() <= RyListFileWriter::kBudgetBytes;
    }
    const qint64 ms = t.elapsed();
    const long long bytes = writtenBytes() - bytes0;
    std::printf("%d lists, %.1f MB at start (budget %.1f MB); %d appends: %d writes (%.2f per append), "
                "%.1f MB written (%.0f kB per append), %.2f ms per append; budget held after %d of %d; "
                "%.1f MB at the end\n",
                lists, start / 1e6, RyListFileWriter::kBudgetBytes / 1e6, appends, writer.writes(),
                double(writer.writes()) / appends, bytes / 1e6, bytes / 1e3 / appends, double(ms) / appends, held,
                appends, onDisk() / 1e6);
    return 0;
}
