#pragma once
// A Tessel callback that ignores everything: test peers derive from it and
// override only what they look at.
#include "Tessel.h"

class QuietTesselCb : public CTesselCb {
public:
    void OnLoginRsp(std::shared_ptr<CSigLoginRsp>&, CNetPkgIdx&, int) override {}
    void OnLoginNty(std::shared_ptr<CSigLoginNty>&, CNetPkgIdx&) override {}
    void OnLogoutRsp(std::shared_ptr<CSigLogoutRsp>&, CNetPkgIdx&) override {}
    void OnLogoutNty(std::shared_ptr<CSigLogoutNty>&, CNetPkgIdx&) override {}
    void OnGroupJoinRsp(std::shared_ptr<CSigGroupJoinRsp>&, CNetPkgIdx&) override {}
    void OnGroupJoinNty(std::shared_ptr<CSigGroupJoinNty>&, CNetPkgIdx&) override {}
    void OnGroupLeaveRsp(std::shared_ptr<CSigGroupLeaveRsp>&, CNetPkgIdx&) override {}
    void OnGroupLeaveNty(std::shared_ptr<CSigGroupLeaveNty>&, CNetPkgIdx&) override {}
    void OnGURoleSetRsp(std::shared_ptr<CSigGURoleSetRsp>&, CNetPkgIdx&) override {}
    void OnGUserInfoRsp(std::shared_ptr<CSigGUserInfoRsp>&, CNetPkgIdx&) override {}
    void OnGUserListRsp(std::shared_ptr<CSigGUserListRsp>&, CNetPkgIdx&) override {}
    void OnGUserSearchRsp(std::shared_ptr<CSigGUserSearchRsp>&, CNetPkgIdx&) override {}
    void OnGStreamListRsp(std::shared_ptr<CSigGStreamListRsp>&, CNetPkgIdx&) override {}
    void OnLUserInfoRsp(std::shared_ptr<CSigLUserInfoRsp>&, CNetPkgIdx&) override {}
    void OnLUserListRsp(std::shared_ptr<CSigLUserListRsp>&, CNetPkgIdx&) override {}
    void OnLUserSearchRsp(std::shared_ptr<CSigLUserSearchRsp>&, CNetPkgIdx&) override {}
    void OnMsgDeleteRsp(std::shared_ptr<CSigMsgDeleteRsp>&, CNetPkgIdx&) override {}
    void OnMsgObtainRsp(std::shared_ptr<CSigMsgObtainRsp>&, CNetPkgIdx&) override {}
    void OnReconnect(int) override {}
    void OnDisconnect(CNetResult&) override {}
    void OnSendResult(CNetResult&, CNetCacheNode&) override {}
    void OnMessage(std::shared_ptr<CSigMessage>&, CNetPkgIdx&) override {}
    void OnMessageAck(std::shared_ptr<CSigMessageAck>&, CNetPkgIdx&) override {}
};
