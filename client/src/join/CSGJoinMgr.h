#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "join/CGroupInfo.h"
#include "join/CSGJoinMgrCb.h"

// Remembers the groups the client joined and replays them to its owner, one
// pass at a time, on a joinable thread of its own.
class CSGJoinMgr {
public:
  explicit CSGJoinMgr(CSGJoinMgrCb* owner);
  virtual ~CSGJoinMgr();

  CSGJoinMgr(const CSGJoinMgr&) = delete;
  CSGJoinMgr& operator=(const CSGJoinMgr&) = delete;

  // Stores the record, or updates the held one of that GroupId (Confirmed
  // always, GUExtInfo only when the new one is not empty).
  void Add(const std::shared_ptr<CGroupInfo>& group);
  void Remove(const std::string& groupId);
  void Clear();
  // A copy of the record held for groupId; null when none.
  std::shared_ptr<CGroupInfo> Find(const std::string& groupId);
  size_t Count();

  // Ends a pass still running, then starts a new one. Never call it (or
  // StopRejoin) from inside a callback: it would wait for itself.
  int StartRejoin();
  void StopRejoin();

private:
  void Pass();

  CSGJoinMgrCb* m_owner;
  std::atomic<bool> m_running{false};
  std::thread m_worker;
  std::map<std::string, std::shared_ptr<CGroupInfo>> m_groups;
  std::mutex m_mutex;
  std::mutex m_passMutex;  // serialises StartRejoin / StopRejoin
};
