#pragma once
// The flow-control attribute of one group on this server: its members with
// their roles and connections, its user count, and the number of group
// messages judged in the current check period. Two timers on the main event
// loop push the count (when it changed) and clear the message counter; each
// reaches OnTimer only while it is switched on.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <event2/event.h>

#include "event/CEvTimer.h"
#include "event/CEvTimerCb.h"
#include "flow/CBGAttrCb.h"
#include "flow/CBUAttrMap.h"

class CBGAttr : public CEvTimerCb
{
public:
    // Creates both timers (periods from the configuration), switched off.
    CBGAttr(CBGAttrCb* cb, const std::string& groupId, event_base* base);
    // Releases the timers when ReleaseTimers has not run.
    ~CBGAttr() override;

    CBGAttr(const CBGAttr&) = delete;
    CBGAttr& operator=(const CBGAttr&) = delete;

    // 0, or -1 when a timer cannot be armed (then the check timer is not
    // made when the push timer failed).
    int InitTimers();
    // true = drop. Every call counts the message.
    bool JudgeDropMessage(const std::string& senderId);
    void RemoveUser(const std::string& userId, uint64_t connId);
    void OnTimer(CEvTimer* timer) override;
    // Deletes both timers from the loop; waits for a tick of this attribute
    // that runs on the loop thread at that moment. The owner calls it, with
    // no lock held, before it lets the attribute go: a tick must never meet
    // an attribute whose destruction has begun.
    void ReleaseTimers();

    void SetLimits(uint32_t userThreshold, uint32_t msgLimit);
    void SetUserCount(uint32_t count);
    uint32_t GetUserCount();
    uint32_t GetLastPushed();
    uint32_t GetMsgCount();
    void ResetMsgCount();
    bool IsOverThreshold(uint32_t count);

    void SetPushActive(bool on);
    void SetCheckActive(bool on);
    bool IsPushActive() const;
    bool IsCheckActive() const;
    bool HasPushTimer() const { return m_pushTimer != nullptr; }
    bool HasCheckTimer() const { return m_checkTimer != nullptr; }

    const std::string& GroupId() const { return m_groupId; }
    CBUAttrMap& Members() { return m_members; }

private:
    CBGAttrCb* m_cb;
    event_base* m_base;
    const std::string m_groupId;
    CBUAttrMap m_members;
    uint32_t m_userThreshold = 0;
    uint32_t m_msgLimit = 0;
    uint32_t m_userCount = 0;
    uint32_t m_lastPushed = 0;
    std::mutex m_countMtx;
    uint32_t m_msgCount = 0;
    std::mutex m_counterMtx;
    // Which timer ticked: set before the timer is armed, never changed.
    CEvTimer* m_pushRaw = nullptr;
    CEvTimer* m_checkRaw = nullptr;
    std::shared_ptr<CEvTimer> m_pushTimer;
    std::shared_ptr<CEvTimer> m_checkTimer;
};

using CBGAttrPtr = std::shared_ptr<CBGAttr>;
