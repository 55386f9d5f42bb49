#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <mutex>
#include <string>
#include <vector>

#include "CTesselCb.h"
#include "base/ZTime.h"

// A host callback object that records every callback as an event.
class RecordingCb : public CTesselCb {
public:
  struct Event {
    std::string Name;   // callback name without "On"
    int Code = 0;       // Code of the record or result
    int Attempt = -1;   // OnLoginRsp attempt, OnReconnect attempt
    std::string Text;   // EMsg / result text
    std::string Who;    // UserId / OperId / SenderId / GroupId as fits
    CNetPkgIdx Idx;
    int64_t AtMs = 0;   // steady clock
  };

  std::function<void(const Event&)> Hook;  // runs on the callback thread

  std::vector<Event> Events() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::vector<Event>(m_events.begin(), m_events.end());
  }
  std::vector<Event> Named(const std::string& name) {
    std::vector<Event> out;
    for (auto& e : Events()) {
      if (e.Name == name) {
        out.push_back(e);
      }
    }
    return out;
  }
  int CountOf(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_counts.find(name);
    return it == m_counts.end() ? 0 : it->second;
  }
  // The count per name is kept as events come: a waiter woken for every
  // event must not scan them all while the callback threads wait for the lock.
  // Only events of a name somebody waits for wake the waiters.
  bool WaitFor(const std::string& name, int count, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto waiting = m_waited.insert(name);
    const bool done = m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      const auto it = m_counts.find(name);
      return it != m_counts.end() && it->second >= count;
    });
    m_waited.erase(waiting);
    return done;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.clear();
    m_counts.clear();
  }

  void OnLoginRsp(std::shared_ptr<CSigLoginRsp>& r, CNetPkgIdx& idx, int attempt) override {
    Add("LoginRsp", r->Code, r->EMsg, r->UserId, idx, attempt);
  }
  void OnLoginNty(std::shared_ptr<CSigLoginNty>& r, CNetPkgIdx& idx) override {
    Add("LoginNty", 0, r->LoginId, r->UserId, idx);
  }
  void OnLogoutRsp(std::shared_ptr<CSigLogoutRsp>& r, CNetPkgIdx& idx) override {
    Add("LogoutRsp", r->Code, r->EMsg, r->UserId, idx);
  }
  void OnLogoutNty(std::shared_ptr<CSigLogoutNty>& r, CNetPkgIdx& idx) override {
    Add("LogoutNty", 0, "", r->UserId, idx);
  }
  void OnGroupJoinRsp(std::shared_ptr<CSigGroupJoinRsp>& r, CNetPkgIdx& idx) override {
    Add("GroupJoinRsp", r->Code, r->EMsg, r->GroupId, idx);
  }
  void OnGroupJoinNty(std::shared_ptr<CSigGroupJoinNty>& r, CNetPkgIdx& idx) override {
    Add("GroupJoinNty", 0, r->GroupId, r->UserId, idx);
  }
  void OnGroupLeaveRsp(std::shared_ptr<CSigGroupLeaveRsp>& r, CNetPkgIdx& idx) override {
    Add("GroupLeaveRsp", r->Code, r->EMsg, r->GroupId, idx);
  }
  void OnGroupLeaveNty(std::shared_ptr<CSigGroupLeaveNty>& r, CNetPkgIdx& idx) override {
    Add("GroupLeaveNty", 0, r->GroupId, r->UserId, idx);
  }
  void OnGURoleSetRsp(std::shared_ptr<CSigGURoleSetRsp>& r, CNetPkgIdx& idx) override {
    Add("GURoleSetRsp", r->Code, r->EMsg, r->OperId, idx);
  }
  void OnGUserInfoRsp(std::shared_ptr<CSigGUserInfoRsp>& r, CNetPkgIdx& idx) override {
    Add("GUserInfoRsp", r->Code, r->EMsg, r->OperId, idx);
  }
  void OnGUserListRsp(std::shared_ptr<CSigGUserListRsp>& r, CNetPkgIdx& idx) override {
    Add("GUserListRsp", r->Code, r->EMsg, r->OperId, idx);
  }
  void OnGUserSearchRsp(std::shared_ptr<CSigGUserSearchRsp>& r, CNetPkgIdx& idx) override {
    Add("GUserSearchRsp", r->Code, r->EMsg, r->OperId, idx);
  }
  void OnGStreamListRsp(std::shared_ptr<CSigGStreamListRsp>& r, CNetPkgIdx& idx) override {
    Add("GStreamListRsp", r->Code, r->EMsg, r->OperId, idx);
  }
  void OnLUserInfoRsp(std::shared_ptr<CSigLUserInfoRsp>& r, CNetPkgIdx& idx) override {
    Add("LUserInfoRsp", r->Code, r->EMsg, r->OperId, idx);
  }
  void OnLUserListRsp(std::shared_ptr<CSigLUserListRsp>& r, CNetPkgIdx& idx) override {
    Add("LUserListRsp", r->Code, r->EMsg, r->OperId, idx);
  }
  void OnLUserSearchRsp(std::shared_ptr<CSigLUserSearchRsp>& r, CNetPkgIdx& idx) override {
    Add("LUserSearchRsp", r->Code, r->EMsg, r->OperId, idx);
  }
  void OnMsgDeleteRsp(std::shared_ptr<CSigMsgDeleteRsp>& r, CNetPkgIdx& idx) override {
    Add("MsgDeleteRsp", r->Code, r->EMsg, r->OperId, idx);
  }
  void OnMsgObtainRsp(std::shared_ptr<CSigMsgObtainRsp>& r, CNetPkgIdx& idx) override {
    Add("MsgObtainRsp", r->Code, r->EMsg, r->OperId, idx);
  }
  void OnReconnect(int attempt) override {
    CNetPkgIdx idx;
    Add("Reconnect", 0, "", "", idx, attempt);
  }
  void OnDisconnect(CNetResult& result) override {
    CNetPkgIdx idx;
    Add("Disconnect", result.Code, result.Text, "", idx);
  }
  void OnSendResult(CNetResult& result, CNetCacheNode&) override {
    CNetPkgIdx idx;
    Add("SendResult", result.Code, result.Text, "", idx);
  }
  void OnMessage(std::shared_ptr<CSigMessage>& r, CNetPkgIdx& idx) override {
    Add("Message", 0, r->Content, r->SenderId, idx);
  }
  void OnMessageAck(std::shared_ptr<CSigMessageAck>& r, CNetPkgIdx& idx) override {
    Add("MessageAck", r->Code, r->EMsg, r->SenderId, idx);
  }

private:
  void Add(const char* name, uint32_t code, const std::string& text, const std::string& who, const CNetPkgIdx& idx,
           int attempt = -1) {
    Event e;
    e.Name = name;
    e.Code = static_cast<int>(code);
    e.Text = text;
    e.Who = who;
    e.Idx = idx;
    e.Attempt = attempt;
    e.AtMs = GetSteadyMs();
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_events.push_back(e);
      ++m_counts[e.Name];
      wake = m_waited.count(e.Name) != 0;
    }
    if (wake) {
      m_cond.notify_all();
    }
    if (Hook) {
      Hook(e);
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_cond;
  std::deque<Event> m_events;  // grows without copying what it holds
  std::map<std::string, int> m_counts;
  std::multiset<std::string> m_waited;  // names waited for right now
};
