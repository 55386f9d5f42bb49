#pragma once

#include <memory>

#include "join/CGroupInfo.h"

class CSGJoinMgr;

// Owner of the re-join manager; every call comes on the pass's thread.
class CSGJoinMgrCb {
public:
  virtual ~CSGJoinMgrCb() = default;
  virtual void OnRejoinBegin(CSGJoinMgr* mgr) = 0;
  virtual void OnRejoinEnd(CSGJoinMgr* mgr) = 0;
  // Once per copied group, in ascending GroupId order (the pass's own copy).
  virtual void RejoinGroup(CSGJoinMgr* mgr, std::shared_ptr<CGroupInfo>& group) = 0;
};
