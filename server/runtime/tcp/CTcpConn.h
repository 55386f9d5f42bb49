#pragma once
// One accepted TCP connection on its engine's event loop. Reading happens
// on the loop thread; SendData may be called from any thread. What the
// socket does not take at once waits in the connection's output buffer and
// leaves from the loop thread; sends and the close are serialised by the
// connection's send lock, so no send ever touches a closed (or reused)
// socket.
//
// A send made inside a pass of the sending thread (see CLoopPass) is kept
// and written when the pass ends, together with everything else the pass
// sent to the connection: one write instead of one per packet, in send
// order. A connection whose unsent bytes pass kPauseReadBytes is not read
// until they are down to kResumeReadBytes, so a peer that sends without
// reading what it is sent stops costing the server work.
//
// A connection whose data went to a work queue that is full is not read
// until the queue has room again (see CIntakeHold), and is not read while
// the last queue it found full still is; the loop meanwhile serves its
// other connections, and the peer's close ends the wait.
#include <event2/event.h>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/CIntakeHold.h"
#include "engine/CLoopEventTarget.h"
#include "engine/CLoopPass.h"
#include "engine/CRelayFlow.h"
#include "engine/COutBuffer.h"
#include "net/CNetConn.h"
#include "tcp/CTcpConnCb.h"

class CTcpConn : public CNetConn, public CLoopEventTarget<CTcpConn>, public CRelayFlow, private CLoopPassTask {
public:
    // Unsent bytes beyond this close the connection.
    static constexpr size_t kMaxPendingBytes = 1048576;
    // Reading stops above this many unsent bytes and starts again at or
    // below kResumeReadBytes.
    static constexpr size_t kPauseReadBytes = 262144;
    static constexpr size_t kResumeReadBytes = 65536;
    // A pass that has gathered this many bytes for the connection writes
    // them at once instead of waiting for its end.
    static constexpr size_t kPassFlushBytes = 65536;

    CTcpConn(CTcpConnCb* cb, NetSocket sock, event_base* base, const CAddr& peer);
    ~CTcpConn() override;

    // Loop thread: makes the socket non-blocking and starts reading; 0 or -1.
    int Init() override;
    // Loop thread: stops reading and writing and closes the socket.
    void Uninit() override;
    // Any thread: the server ends the connection. Sends fail from now on,
    // what arrives is read and dropped (so a peer's close is seen at once),
    // and the owner closes it once what waits has been sent.
    void Disconnect() override;
    // Any thread: writes the whole packet or keeps the rest for the loop
    // thread; 0, or -1 when the connection is closed or sending failed (the
    // connection is then closed through its owner).
    int SendData(std::shared_ptr<CZDataBuf>& pkg) override;
    bool IsConnected() override;

    // Marks the connection as closing: later sends fail at once.
    void MarkClosing();
    size_t GetPendingBytes();
    size_t PendingOut() { return GetPendingBytes(); }
    bool IsClosing();
    // True while reading waits for the unsent bytes to drain.
    bool IsReadPaused();
    // SetSelf: see CLoopEventTarget.

    // CRelayFlow: the unsent bytes; the hold is set at once (the read loop
    // stops at its next round) and registered on the loop thread.
    size_t RelayBacklog() override { return GetPendingBytes(); }
    size_t RelayLimit() const override { return kMaxPendingBytes; }
    bool RelayEnding() override { return IsClosing(); }
    bool HoldForRecipient(const std::shared_ptr<CIntakeQueue>& gate) override;
    // True while reading waits for a recipient of this peer's messages.
    bool IsRelayHeld();

    void OnReadEvent();
    void OnWriteEvent();

private:
    void ReportClose();
    void OnPassEnd() override;
    bool IsLoopThread() const { return std::this_thread::get_id() == m_loopThread; }
    // With m_sendMtx held: writes what waits; arms the write event for what
    // the socket did not take, or for the loop thread to start reading
    // again; false on a socket error.
    bool FlushLocked();
    // Loop thread, m_sendMtx held: stops or restarts reading as the unsent
    // bytes say.
    void UpdateReadingLocked();
    // Loop thread, m_sendMtx held: the read event is armed unless reading
    // waits for the unsent bytes or for a queue's room.
    void ApplyReadingLocked();
    // Loop thread: stops reading until queue has room; false (reading
    // goes on) for a connection being ended.
    bool HoldForRoom(CIntakeQueue* queue);
    void ResumeFromHold();
    // Loop thread: the peer closed while reading waited for a queue's room.
    void OnPeerClosedWhileHeld();
    // Loop thread: waits for gate, then reads again, or ends the
    // connection when the wait was overdue.
    void StartRelayHold(const std::shared_ptr<CIntakeQueue>& gate);
    void EndRelayHold(const std::shared_ptr<CIntakeQueue>& gate);

    CTcpConnCb* m_cb;
    uint16_t m_evFlags = 0;
    event* m_readEv = nullptr;
    event_base* m_base;

    event* m_writeEv = nullptr;
    std::mutex m_sendMtx;
    COutBuffer m_out;
    bool m_writeArmed = false;
    bool m_closing = false;
    bool m_sockClosed = false;
    // This pass of some thread will write the buffer at its end.
    bool m_passQueued = false;
    bool m_readPaused = false;
    // Reading waits for a work queue's room.
    bool m_roomHeld = false;
    // Reading waits for a recipient of this peer's messages to drain.
    bool m_relayHeld = false;
    // Reading goes on (neither paused nor held).
    bool m_reading = false;
    // Loop thread: the last work queue this connection's data found full.
    CIntakeQueue* m_fullQueue = nullptr;
    // Loop thread: the peer has closed; read to the end, never held.
    bool m_peerClosed = false;
    std::thread::id m_loopThread;
};

using CTcpConnPtr = std::shared_ptr<CTcpConn>;
