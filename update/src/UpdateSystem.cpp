#include "UpdateSystem.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QProcess>
#include <QTranslator>

#include <unistd.h>

const char* const kUpdateClientProgram = "Visorra";
const char* const kUpdaterProgram = "update";

bool isUserAdmin()
{
    return geteuid() == 0;
}

bool ownsFolder(const QString& folder)
{
    QFileInfo info(folder);
    return info.exists() && info.ownerId() == static_cast<uint>(geteuid());
}

bool startDetachedProgram(const QString& program, const QStringList& arguments, const QString& workingDir)
{
    return QProcess::startDetached(program, arguments, workingDir);
}

void makeParentDir(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
}

bool isPlainComponent(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char(':'));
}

QString lastPathPart(const QString& text)
{
    return text.mid(text.lastIndexOf(QLatin1Char('/')) + 1);
}

namespace {

QByteArray fileDigestHex(const QString& path, QCryptographicHash::Algorithm algorithm)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(algorithm);
    while (!file.atEnd()) {
        const QByteArray piece = file.read(4096);
        if (piece.isEmpty())
            break;
        hash.addData(piece);
    }
    return hash.result().toHex();
}

}  // namespace

QByteArray fileMd5Hex(const QString& path)
{
    return fileDigestHex(path, QCryptographicHash::Md5);
}

QByteArray fileSha256Hex(const QString& path)
{
    return fileDigestHex(path, QCryptographicHash::Sha256);
}

QString downloadFolderName(const QString& programDir)
{
    QString name = QString::fromLatin1(programDir.toUtf8().toBase64());
    name.remove(QLatin1Char('='));
    name.remove(QLatin1Char('-'));
    name.remove(QLatin1Char('+'));
    name.remove(QLatin1Char('/'));
    return name;
}

void loadUpdateTranslation()
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    translator->load(QStringLiteral(":/resource/update.qm"));
    QCoreApplication::installTranslator(translator);
}

void quitApplicationSoon(int code)
{
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}
