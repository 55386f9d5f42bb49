#include "join/CSGJoinMgr.h"

CSGJoinMgr::CSGJoinMgr(CSGJoinMgrCb* owner) : m_owner(owner) {}

CSGJoinMgr::~CSGJoinMgr() {
  StopRejoin();
  Clear();
}

void CSGJoinMgr::Add(const std::shared_ptr<CGroupInfo>& group) {
  if (!group) {
    return;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_groups.find(group->GroupId);
  if (it == m_groups.end() || !it->second) {
    m_groups[group->GroupId] = group;
    return;
  }
  CGroupInfo& held = *it->second;
  held.GroupId = group->GroupId;
  if (!group->GUExtInfo.empty()) {
    held.GUExtInfo = group->GUExtInfo;
  }
  held.Confirmed = group->Confirmed;
}

void CSGJoinMgr::Remove(const std::string& groupId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_groups.erase(groupId);
}

void CSGJoinMgr::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_groups.clear();
}

std::shared_ptr<CGroupInfo> CSGJoinMgr::Find(const std::string& groupId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_groups.find(groupId);
  if (it == m_groups.end() || !it->second) {
    return nullptr;
  }
  return std::make_shared<CGroupInfo>(*it->second);
}

size_t CSGJoinMgr::Count() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_groups.size();
}

int CSGJoinMgr::StartRejoin() {
  std::lock_guard<std::mutex> passLock(m_passMutex);
  m_running = false;
  if (m_worker.joinable()) {
    m_worker.join();
  }
  m_running = true;
  try {
    m_worker = std::thread(&CSGJoinMgr::Pass, this);
  } catch (...) {
    m_running = false;
    return -1;
  }
  return 0;
}

void CSGJoinMgr::StopRejoin() {
  std::lock_guard<std::mutex> passLock(m_passMutex);
  m_running = false;
  if (m_worker.joinable()) {
    if (m_worker.get_id() == std::this_thread::get_id()) {
      m_worker.detach();  // misuse from a callback: do not wait for ourselves
      return;
    }
    m_worker.join();
  }
}

void CSGJoinMgr::Pass() {
  std::map<std::string, std::shared_ptr<CGroupInfo>> copy;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& entry : m_groups) {
      if (!m_running) {
        break;
      }
      if (entry.second) {
        copy[entry.first] = std::make_shared<CGroupInfo>(*entry.second);
      }
    }
  }
  if (m_owner != nullptr) {
    m_owner->OnRejoinBegin(this);
    if (m_running) {
      for (auto& entry : copy) {
        if (!m_running) {
          break;
        }
        m_owner->RejoinGroup(this, entry.second);
      }
    }
    m_owner->OnRejoinEnd(this);
  }
  m_running = false;
}
