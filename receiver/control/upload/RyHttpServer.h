#pragma once
// The receiver's upload server: senders POST files to "/file" (multipart,
// with their user id in the field "userId") and fetch what was stored
// under the URL prefix ("/www/files"). It runs an embedded HTTP server on
// its own thread and the server's worker pool.
//
// - Connections are accepted and their request heads read by our own
//   front (CHttpFront): a head must be complete within a few seconds,
//   connections are bounded per address, and requests from this machine
//   and from connected senders (see setConnectedSender) are served before
//   anyone else's.
// - Every request keeps a least pace once it is served (CTransferPace):
//   a body that trickles in or an answer read as slowly is cut, so that
//   no one holds a worker for long.
// - Uploads are taken only from connected senders: the request must come
//   from the address the command protocol recorded for its userId (see
//   setSenderAddress). An unknown sender is answered "sender is not
//   connected", a known one at another address "sender address does not
//   match"; the reason is logged.
// - Files are written into a private folder while they arrive and renamed
//   into received-files folder/<userId>/ once the request is complete; a
//   name clash keeps the older file and stores the new one as
//   "name (1).ext" (the reply names the file really stored).
// - The received files together are held to a budget, and their disk
//   keeps a reserve free (CUploadBudget): an upload that would pass it
//   makes room by removing the files of senders that left (never one the
//   room uses now), the oldest first, and is refused with "room storage
//   is full" only when nothing of theirs is left; one sender's files and
//   all its uploads that arrive together are held to a share of the room
//   the folder really has ("sender storage is full"). What is removed is
//   told by filesRemoved.
// - Whose room an upload takes is known from its start: the senders
//   present at its address (see setConnectedSender). The body of an
//   address where none is present takes no room: its files are read (1
//   MiB at most) and dropped, and it is refused as above. Where several
//   senders share the address, the files that come before the "userId"
//   field are held outside the budget (1 MiB a request, 8 MiB in all)
//   until it names one of them; past that the form is refused with
//   "userId must come before the files".
// - A request larger than the size limit is refused (status 413), and so
//   is a body that is not a form above 1 MiB; neither is read.
// - Downloads serve what lies under the received-files folder (a file is
//   read piece by piece as it is sent, never held whole), except the
//   per-sender list files (<userId>/<userId>.json), hidden files and
//   anything that leads outside the folder.
// - Every answer with status 400 or more carries the indented JSON body
//   {"code": -1, "msg": "param failed" + method + path}.
#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

#include "CHttpFront.h"
#include "CTransferPace.h"
#include "CUploadBudget.h"

#include <QSet>
#include <QStringList>

namespace httplib {
class Server;
struct Request;
struct Response;
class ContentReader;
}  // namespace httplib

class CPeerTable;
class CUploadStore;

class RyHttpServer : public QThread {
    Q_OBJECT
public:
    // The address recorded for a connected sender's user id, empty when no
    // such sender is connected. Called on the thread this object lives on
    // (the GUI thread), so it may read GUI-thread state.
    using SenderAddress = std::function<QString(const QString& userId)>;

    static constexpr qint64 kDefaultMaxRequestSize = qint64(1) << 30;  // 1 GiB

    explicit RyHttpServer(QObject* parent = nullptr);
    // Stops the server when it runs and waits for the thread to end.
    ~RyHttpServer() override;

    // Stores the port, the received-files folder (created when missing)
    // and the URL prefix of downloads, then starts the thread with the
    // calling thread's priority. Call once.
    void start(int port, const QString& filesDir, const QString& urlPrefix);

    // The receiver's address as put in download URLs; any thread.
    void setIp(const QString& address);
    QString ip() const;

    // Who may upload; without it every upload is refused. Any thread.
    void setSenderAddress(SenderAddress lookup);

    // The address the command protocol recorded for a connected sender,
    // empty once its seat is free: its connections are served before those
    // of addresses that are neither a sender's nor this machine's, and
    // bounded as a sender's; an upload from that address takes that
    // sender's room from its start. Any thread.
    void setConnectedSender(const QString& userId, const QString& address);
    // Who the front takes address for: this machine, a connected sender
    // or a stranger. Any thread.
    PeerClass peerOf(const QString& address);

    // The largest request body taken, in bytes; set before start.
    void setMaxRequestSize(qint64 bytes);
    // The budget of the received files; set before start (tests).
    void setStorageLimits(const CUploadBudget::Limits& limits);
    // What the received files and the uploads arriving take now, as the
    // budget counts them.
    qint64 storedBytes() const;

    // The front's deadlines and bounds; set before start (tests).
    void setFrontLimits(const CHttpFront::Limits& limits);
    // The least pace of a request being served; set before start (tests).
    void setTransferPace(const CTransferPace::Limits& pace);

    // Whether the server accepts connections (bound and listening).
    bool isListening() const;
    // Connections the front holds now, of every kind, and from one address.
    int heldConnections() const;
    int heldConnectionsFrom(const QString& address) const;

signals:
    // Files of senders that left, removed to make room (absolute paths).
    void filesRemoved(const QStringList& paths);

protected:
    void run() override;

private:
    class Engine;

    CHttpFront::After serve(CHttpFront::Connection& connection);
    int refuseBody(const httplib::Request& req) const;
    void handleUpload(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
    bool refuseDownload(const httplib::Request& req) const;
    bool streamDownload(const httplib::Request& req, httplib::Response& res) const;
    enum class SenderCheck { Connected, NotConnected, OtherAddress };
    SenderCheck checkSender(const QString& userId, const QString& remoteAddress);
    QString downloadUrl(const QString& userId, const QString& fileName) const;

    std::unique_ptr<Engine> m_server;
    std::unique_ptr<CUploadStore> m_store;
    std::unique_ptr<CPeerTable> m_peers;
    std::unique_ptr<CHttpFront::Limits> m_frontLimits;
    std::unique_ptr<CUploadBudget::Limits> m_storage;
    std::unique_ptr<CUploadBudget> m_budget;  // made by start

    mutable QMutex m_frontMutex;  // guards m_front
    std::unique_ptr<CHttpFront> m_front;

    int m_port = 0;
    QString m_filesDir;
    QString m_urlPrefix;
    qint64 m_maxRequestSize = kDefaultMaxRequestSize;
    CTransferPace::Limits m_pace;
    std::atomic<bool> m_quit{false};

    mutable QMutex m_mutex;  // guards the three below
    QString m_ip;
    SenderAddress m_senderAddress;
    QSet<QString> m_presentIds;
};
