#include "RyOwnerLogin.h"

#include <QDebug>
#include <QFile>
#include <QList>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool hasControl(const QByteArray& s)
{
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f)
            return true;
    }
    return false;
}

// The value of "key=" on its own line; false when no line has it.
bool valueOf(const QByteArray& text, const QByteArray& key, QByteArray& out)
{
    const QByteArray prefix = key + '=';
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith(prefix)) {
            out = line.mid(prefix.size());
            return true;
        }
    }
    return false;
}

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
    if (path.isEmpty() || id.isEmpty() || hasControl(id)) {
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
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool own = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                     (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
    QByteArray text;
    char buf[1024];
    while (own && text.size() <= kMaxBytes) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n < 0)
                text.clear();
            break;
        }
        text.append(buf, int(n));
    }
    ::close(fd);
    if (!own || text.size() > kMaxBytes)
        return false;
    QByteArray id;
    QByteArray key;
    if (!valueOf(text, "UserId", id) || !valueOf(text, "Secret", key) || id.isEmpty() || key.isEmpty() ||
        hasControl(id) || hasControl(key))
        return false;
    userId = QString::fromUtf8(id);
    secret = key;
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
    const QByteArray text = "UserId=" + userId.toUtf8() + "\nSecret=" + secret + "\n";
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok)
        ::unlink(temp.constData());
    return ok;
}
