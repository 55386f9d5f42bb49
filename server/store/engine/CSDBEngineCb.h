#pragma once
// The owner of the database engine (the server): sends the answers the
// engine's modules produce. Each operation runs on the module's thread; it
// encodes the answer with the node's packet identity and sends it on the
// node's connection, returning the send's result (-1 when encoding fails).

#include "node/CSWNode.h"
#include "sig/CSigRecords.h"

#include <memory>

class CSDBEngine;

class CSDBEngineCb
{
public:
    virtual ~CSDBEngineCb() = default;

    virtual int SendMsgDeleteRsp(CSDBEngine* engine, std::shared_ptr<CSWNode>& node,
                                 std::shared_ptr<CSigMsgDeleteRsp>& rsp) = 0;
    virtual int SendMsgObtainRsp(CSDBEngine* engine, std::shared_ptr<CSWNode>& node,
                                 std::shared_ptr<CSigMsgObtainRsp>& rsp) = 0;
    virtual int SendLUserInfoRsp(CSDBEngine* engine, std::shared_ptr<CSWNode>& node,
                                 std::shared_ptr<CSigLUserInfoRsp>& rsp) = 0;
    virtual int SendLUserListRsp(CSDBEngine* engine, std::shared_ptr<CSWNode>& node,
                                 std::shared_ptr<CSigLUserListRsp>& rsp) = 0;
    virtual int SendLUserSearchRsp(CSDBEngine* engine, std::shared_ptr<CSWNode>& node,
                                   std::shared_ptr<CSigLUserSearchRsp>& rsp) = 0;
    virtual int SendGUserInfoRsp(CSDBEngine* engine, std::shared_ptr<CSWNode>& node,
                                 std::shared_ptr<CSigGUserInfoRsp>& rsp) = 0;
    virtual int SendGUserListRsp(CSDBEngine* engine, std::shared_ptr<CSWNode>& node,
                                 std::shared_ptr<CSigGUserListRsp>& rsp) = 0;
    virtual int SendGUserSearchRsp(CSDBEngine* engine, std::shared_ptr<CSWNode>& node,
                                   std::shared_ptr<CSigGUserSearchRsp>& rsp) = 0;
    virtual int SendGStreamListRsp(CSDBEngine* engine, std::shared_ptr<CSWNode>& node,
                                   std::shared_ptr<CSigGStreamListRsp>& rsp) = 0;
};
