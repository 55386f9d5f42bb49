#include "RyOwnerLogin.h"

#include <QDebug>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "conf/COwnerLoginFile.h"

namespace {

bool writeAll(int fd, const QByteArray& data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

}  // namespace

QString RyOwnerLogin::tokenFor(const QByteArray& secret, const QString& userId)
{
    if (secret.isEmpty())
        return QString();
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(userId.toUtf8(), secret, QCryptographicHash::Sha256).toHex());
}

QByteArray RyOwnerLogin::newSecret()
{
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), int(sizeof words)).toHex();
}

QString RyOwnerLogin::token() const
{
    return tokenFor(m_secret, m_userId);
}

RyOwnerLogin::Outcome RyOwnerLogin::prepare(const QString& path, const QString& userId)
{
    m_userId.clear();
    m_secret.clear();
    const QByteArray id = userId.toUtf8();
    if (path.isEmpty() || !COwnerLoginFile::Usable(id.toStdString())) {
        qWarning() << "owner login ==========" << "no file or no usable id; logging in without a token";
        return Outcome::Failed;
    }
    QString storedId;
    QByteArray storedSecret;
    if (readOwn(path, storedId, storedSecret) && storedId == userId) {
        m_userId = userId;
        m_secret = storedSecret;
        return Outcome::Kept;
    }
    const QByteArray secret = newSecret();
    if (!write(path, userId, secret)) {
        qWarning() << "owner login ==========" << "cannot write" << path << "; logging in without a token";
        return Outcome::Failed;
    }
    qDebug() << "owner login ==========" << "a new secret for" << userId << "in" << path;
    m_userId = userId;
    m_secret = secret;
    return Outcome::Written;
}

bool RyOwnerLogin::readOwn(const QString& path, QString& userId, QByteArray& secret) const
{
    // Read as the server reads it: what the server would not take is
    // written anew.
    std::string id;
    std::string key;
    if (COwnerLoginFile::Load(QFile::encodeName(path).toStdString(), id, key) != COwnerLoginFile::Result::Loaded)
        return false;
    userId = QString::fromStdString(id);
    secret = QByteArray::fromStdString(key);
    return true;
}

bool RyOwnerLogin::write(const QString& path, const QString& userId, const QByteArray& secret) const
{
    // A private file beside the old one, then put in its place whole: a
    // server that reads it meanwhile sees the old file or the new one.
    QByteArray temp = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    const QByteArray text =
        QByteArray::fromStdString(COwnerLoginFile::Text(userId.toStdString(), secret.toStdString()));
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok)
        ::unlink(temp.constData());
    return ok;
}
