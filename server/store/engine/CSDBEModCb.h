#pragma once
// What a database worker module hands its owner (the engine): the answers
// of the requests it served, one operation per answer. Each runs on the
// module's thread and returns the owner's result.

#include "node/CSWNode.h"
#include "sig/CSigRecords.h"

#include <memory>

class CSDBEMod;

class CSDBEModCb
{
public:
    virtual int SendMsgDeleteRsp(CSDBEMod* mod, std::shared_ptr<CSWNode>& node,
                                 std::shared_ptr<CSigMsgDeleteRsp>& rsp) = 0;
    virtual int SendMsgObtainRsp(CSDBEMod* mod, std::shared_ptr<CSWNode>& node,
                                 std::shared_ptr<CSigMsgObtainRsp>& rsp) = 0;
    virtual int SendLUserInfoRsp(CSDBEMod* mod, std::shared_ptr<CSWNode>& node,
                                 std::shared_ptr<CSigLUserInfoRsp>& rsp) = 0;
    virtual int SendLUserListRsp(CSDBEMod* mod, std::shared_ptr<CSWNode>& node,
                                 std::shared_ptr<CSigLUserListRsp>& rsp) = 0;
    virtual int SendLUserSearchRsp(CSDBEMod* mod, std::shared_ptr<CSWNode>& node,
                                   std::shared_ptr<CSigLUserSearchRsp>& rsp) = 0;
    virtual int SendGUserInfoRsp(CSDBEMod* mod, std::shared_ptr<CSWNode>& node,
                                 std::shared_ptr<CSigGUserInfoRsp>& rsp) = 0;
    virtual int SendGUserListRsp(CSDBEMod* mod, std::shared_ptr<CSWNode>& node,
                                 std::shared_ptr<CSigGUserListRsp>& rsp) = 0;
    virtual int SendGUserSearchRsp(CSDBEMod* mod, std::shared_ptr<CSWNode>& node,
                                   std::shared_ptr<CSigGUserSearchRsp>& rsp) = 0;
    virtual int SendGStreamListRsp(CSDBEMod* mod, std::shared_ptr<CSWNode>& node,
                                   std::shared_ptr<CSigGStreamListRsp>& rsp) = 0;

protected:
    // Never deleted through this interface.
    ~CSDBEModCb() = default;
};
