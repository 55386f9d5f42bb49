#pragma once
// The acknowledgement of one client message, sent once every part of its
// road that decides the outcome has reported: the routing itself, the save
// (when the message asks for one), the publication on Redis (when it is
// published) and the relay to a recipient on this server (a one-to-one
// message delivered here). Parts report from their own threads; the last
// one sends. The code sent is the first non-zero one in the order relay,
// publication, save, routing, so that a message that did not go out says
// so before anything else.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

class CMsgAck {
public:
    enum EPart { Part_Route = 0, Part_Save = 1, Part_Publish = 2, Part_Relay = 3, Part_Count = 4 };
    // send(code) sends the acknowledgement.
    explicit CMsgAck(std::function<void(uint32_t code)> send);

    // Announces a part that will report; before the routing part reports.
    void Expect(EPart part);
    // A part's outcome; a second report of the same part counts nothing.
    void Finish(EPart part, uint32_t code);
    // No acknowledgement at all (a refused message); the routing part still
    // reports.
    void Cancel() { m_cancelled = true; }

private:
    std::function<void(uint32_t)> m_send;
    std::mutex m_mtx;
    uint32_t m_codes[Part_Count] = {0, 0, 0, 0};
    bool m_expected[Part_Count] = {true, false, false, false};
    bool m_done[Part_Count] = {false, false, false, false};
    int m_waiting = 1;
    std::atomic<bool> m_cancelled{false};
};
