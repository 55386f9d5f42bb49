#include "flow/CBGAttr.h"

#include "config/CConfig.h"
#include "log/CDLogOpt.h"
#include "log/CDbgLog.h"

CBGAttr::CBGAttr(CBGAttrCb* cb, const std::string& groupId, event_base* base)
    : m_cb(cb), m_base(base), m_groupId(groupId)
{
    InitTimers();
}

CBGAttr::~CBGAttr()
{
    ReleaseTimers();
}

void CBGAttr::ReleaseTimers()
{
    std::shared_ptr<CEvTimer> push = std::move(m_pushTimer);
    std::shared_ptr<CEvTimer> check = std::move(m_checkTimer);
    if (push)
        push->SetEnabled(false);
    if (check)
        check->SetEnabled(false);
    // Destroying a timer deletes its event; with the loop's thread support
    // on, that waits for a tick that runs now.
    push.reset();
    check.reset();
}

int CBGAttr::InitTimers()
{
    const CConfig* conf = CConfig::GetInstance();
    auto push = std::make_shared<CEvTimer>(this, m_base, conf->GUserCountPushIntervalMS, false, false);
    m_pushRaw = push.get();
    m_pushTimer = push;
    if (push->Start() < 0)
        return -1;
    auto check = std::make_shared<CEvTimer>(this, m_base, conf->GMsgCountCheckIntervalMS, false, false);
    m_checkRaw = check.get();
    m_checkTimer = check;
    if (check->Start() < 0)
        return -1;
    return 0;
}

bool CBGAttr::JudgeDropMessage(const std::string& senderId)
{
    {
        std::lock_guard<std::mutex> lock(m_counterMtx);
        ++m_msgCount;
    }
    CBUAttrPtr member;
    if (m_members.Find(senderId, member) < 0) {
        if (CDLogOpt::Instance()->IsOn(DLTAG_SENDPACKET, DLLV_INFO)) {
            auto rec = std::make_shared<CDbgLog>();
            rec->Tag = DLTAG_SENDPACKET;
            rec->Level = DLLV_INFO;
            rec->Code = 0;
            rec->Text = "User Not In Group Attr When Judge Drop Message!";
            rec->UserId = senderId;
            CDLogOpt::Instance()->Write(rec);
        }
        return true;
    }
    if (member->Role.load() != 0)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_countMtx);
        if (m_userCount <= m_userThreshold)
            return false;
    }
    std::lock_guard<std::mutex> lock(m_counterMtx);
    return m_msgCount > m_msgLimit;
}

void CBGAttr::RemoveUser(const std::string& userId, uint64_t connId)
{
    m_members.Remove(userId, connId);
}

void CBGAttr::OnTimer(CEvTimer* timer)
{
    if (!timer)
        return;
    if (timer == m_pushRaw) {
        uint32_t count = 0;
        {
            std::lock_guard<std::mutex> lock(m_countMtx);
            if (m_userCount == m_lastPushed)
                return;
            m_lastPushed = m_userCount;
            count = m_lastPushed;
        }
        if (m_cb)
            m_cb->PushGroupUserCount(this, m_groupId, count);
    } else if (timer == m_checkRaw) {
        std::lock_guard<std::mutex> lock(m_counterMtx);
        m_msgCount = 0;
    }
}

void CBGAttr::SetLimits(uint32_t userThreshold, uint32_t msgLimit)
{
    {
        std::lock_guard<std::mutex> lock(m_countMtx);
        m_userThreshold = userThreshold;
    }
    std::lock_guard<std::mutex> lock(m_counterMtx);
    m_msgLimit = msgLimit;
}

void CBGAttr::SetUserCount(uint32_t count)
{
    std::lock_guard<std::mutex> lock(m_countMtx);
    m_userCount = count;
}

uint32_t CBGAttr::GetUserCount()
{
    std::lock_guard<std::mutex> lock(m_countMtx);
    return m_userCount;
}

uint32_t CBGAttr::GetLastPushed()
{
    std::lock_guard<std::mutex> lock(m_countMtx);
    return m_lastPushed;
}

uint32_t CBGAttr::GetMsgCount()
{
    std::lock_guard<std::mutex> lock(m_counterMtx);
    return m_msgCount;
}

void CBGAttr::ResetMsgCount()
{
    std::lock_guard<std::mutex> lock(m_counterMtx);
    m_msgCount = 0;
}

bool CBGAttr::IsOverThreshold(uint32_t count)
{
    std::lock_guard<std::mutex> lock(m_countMtx);
    return count > m_userThreshold;
}

void CBGAttr::SetPushActive(bool on)
{
    if (m_pushTimer)
        m_pushTimer->SetEnabled(on);
}

void CBGAttr::SetCheckActive(bool on)
{
    if (m_checkTimer)
        m_checkTimer->SetEnabled(on);
}

bool CBGAttr::IsPushActive() const
{
    return m_pushTimer && m_pushTimer->IsEnabled();
}

bool CBGAttr::IsCheckActive() const
{
    return m_checkTimer && m_checkTimer->IsEnabled();
}
