#pragma once
// How the receiver proves to its own signalling server that it is the
// receiver: the file that the server's configuration names as its owner
// login file holds the receiver's id and a secret,
//
//   UserId=<the receiver's id>
//   Secret=<64 hex digits>
//
// readable and writable by the receiver's user alone. The server then lets
// only a login whose token is the lower-case hex HMAC-SHA256 of the id
// under that secret use the id (senders, which log in under their own ids,
// need no token). The id is announced to the whole network; the secret
// never leaves the file and this object: it is not logged, not passed on a
// command line, and only its token goes to the server.
//
// The secret is made once and kept, so that a server left running from an
// earlier run of the receiver (after a crash) still knows it. The file is
// written anew, with a new secret, only when the server would not take it
// (COwnerLoginFile: missing, not a private file of ours, not well formed)
// or when it names another id.
#include <QByteArray>
#include <QString>

class RyOwnerLogin {
public:
    enum class Outcome {
        Kept,     // the file was ours and right: a running server knows it
        Written,  // a new secret: a server that was running does not know it
        Failed,   // no file could be written: the receiver logs in without a token
    };

    // Reads the file at path, or writes it for userId.
    Outcome prepare(const QString& path, const QString& userId);

    // The token of the prepared id; empty unless prepare succeeded.
    QString token() const;

    static QString tokenFor(const QByteArray& secret, const QString& userId);
    // 32 bytes from the system's random source, as 64 lower-case hex digits.
    static QByteArray newSecret();

private:
    bool readOwn(const QString& path, QString& userId, QByteArray& secret) const;
    bool write(const QString& path, const QString& userId, const QByteArray& secret) const;

    QString m_userId;
    QByteArray m_secret;
};
