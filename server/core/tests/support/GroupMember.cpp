#include "support/GroupMember.h"

#include "engine/CLoopPass.h"

GroupMember::GroupMember(CSUConnCb* sender, const std::string& id, const std::vector<std::string>& groups,
                         FakeConnPtr conn)
    : net(conn ? std::move(conn) : std::make_shared<FakeConn>())
{
    auto info = std::make_shared<CSUInfo>();
    info->UserId = id;
    auto uconn = std::make_shared<CSUConn>(info, net, sender);
    for (const std::string& g : groups)
        uconn->Groups.AddGroup(std::make_shared<CSUGroup>(g, "", CSubState::kAll));
    user = std::make_shared<CSUser>(id, CSUserConf());
    user->Conns.AddConn(uconn);
}

int GroupMember::Join(CSGEngine& engine, const std::string& groupId)
{
    auto node = std::make_shared<CSWNode>(SWNType_Group_UserIn, user->UserId);
    node->Data.UserId = user->UserId;
    node->Data.GroupId = groupId;
    node->Data.User = user;
    user->Conns.GetGroupConns(groupId, node->Data.GroupConns);
    return engine.PushNode(node);
}

int GroupMember::Leave(CSGEngine& engine, const std::string& groupId)
{
    auto node = std::make_shared<CSWNode>(SWNType_Group_UserOut, user->UserId);
    node->Data.UserId = user->UserId;
    node->Data.GroupId = groupId;
    return engine.PushNode(node);
}

size_t GroupMember::Got(const CSWNodePtr& msg)
{
    size_t n = 0;
    for (const auto& p : net->Packets())
        n += p == msg->Data.Packet ? 1 : 0;
    return n;
}

void MarkNetworkThread()
{
    CLoopPass::MarkIntake();
}

bool WaitServed(CSGEngine& engine, std::chrono::milliseconds limit)
{
    auto mark = std::make_shared<CSWNode>(SWNType_Group_UConnOut, "nobody");
    mark->Data.UserId = "nobody";
    mark->Data.ConnId = 0;
    CSWNodePtr pushed = mark;
    if (engine.PushNode(pushed) < 0)
        return false;
    pushed.reset();
    const auto until = std::chrono::steady_clock::now() + limit;
    while (mark.use_count() > 1) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
