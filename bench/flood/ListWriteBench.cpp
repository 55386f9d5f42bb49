// list_write_bench: what one write of a sender's list file costs on the
// writer's thread, by how many entries the file holds. The list file is
// written whole (indented JSON, put in place by rename); the bound on the
// entries of a file bounds this cost. Each size: a file of that many
// entries like those of a flood of pictures, then 20 batches of 28
// entries, each appended and flushed (one write each); prints the median
// and the largest time of a write and the file's size.
//
//   build/bin/list_write_bench
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "RyListFileWriter.h"

namespace {

QJsonObject entry(int i)
{
    const QString name = QString("p%1.png").arg(i % 28);
    return QJsonObject{{"url", "http://10.66.0.2:1989/www/files/flooder/" + name},
                       {"name", name},
                       {"path", "/root/.local/share/Visorra/files/flooder/" + name},
                       {"time", 1766620000 + i / 5600}};
}

QJsonArray batch(int from)
{
    QJsonArray a;
    for (int i = 0; i < 28; ++i)
        a.append(entry(from + i));
    return a;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    std::printf("| entries during the writes | file size at the end | median write | largest write |\n|---|---|---|---|\n");
    for (int entries : {0, 420, 2800, 5600, 14000, 28000}) {
        const QString path = dir.path() + QString("/l%1.json").arg(entries);
        QJsonArray data;
        for (int i = 0; i < entries; ++i)
            data.append(entry(i));
        {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly))
                return 1;
            f.write(QJsonDocument(QJsonObject{{"data", data}, {"size", data.size()}}).toJson());
        }
        // No bound here: the sizes beyond it are what a file grew to before.
        RyListFileWriter writer(1, RyListFileWriter::kKeepMs, 1 << 30);
        std::vector<double> ms;
        for (int n = 0; n < 20; ++n) {
            QElapsedTimer t;
            t.start();
            writer.append(path, batch(entries + n * 28));
            writer.flush();
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        std::sort(ms.begin(), ms.end());
        std::printf("| %d to %d | %.0f KiB | %.2f ms | %.2f ms |\n", entries, entries + 20 * 28,
                    double(QFileInfo(path).size()) / 1024.0,
                    ms[ms.size() / 2], ms.back());
    }
    return 0;
}
