#pragma once
// Reports of the Redis publisher, all made on its connection thread.
// status/result: 0 success; connected/disconnected carry the library's
// failure status otherwise, ready/reply carry -1.
class CRedisPub;

class CRedisPubCb {
public:
    virtual ~CRedisPubCb() = default;
    virtual int OnConnected(CRedisPub* pub, const int& status) = 0;
    virtual int OnDisconnected(CRedisPub* pub, const int& status) = 0;
    virtual int OnReady(CRedisPub* pub, const int& result) = 0;
    virtual int OnReply(CRedisPub* pub, const int& result) = 0;
};
