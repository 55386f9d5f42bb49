#pragma once
// Reports of the Redis subscriber. The four connection reports come on its
// connection thread, OnMessage on its hand-out thread.
#include <memory>

#include "redis/CMQMsg.h"

class CRedisSub;

class CRedisSubCb {
public:
    virtual ~CRedisSubCb() = default;
    virtual int OnConnected(CRedisSub* sub, const int& status) = 0;
    virtual int OnDisconnected(CRedisSub* sub, const int& status) = 0;
    virtual int OnReady(CRedisSub* sub, const int& result) = 0;
    virtual int OnReply(CRedisSub* sub, const int& result) = 0;
    virtual int OnMessage(CRedisSub* sub, std::shared_ptr<CMQMsg>& msg) = 0;
};
