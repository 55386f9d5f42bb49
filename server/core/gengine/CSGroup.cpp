#include "gengine/CSGroup.h"

int CSGroup::AddUserConn(const std::string& userId, CSUConnPtr& conn)
{
    CSUserPtr user;
    if (Members.GetUser(userId, user) < 0)
        return -1;
    return user->GroupConns.AddConn(conn);
}

void CSGroup::DelUserConn(const std::string& userId, uint64_t connId)
{
    CSUserPtr user;
    if (Members.GetUser(userId, user) == 0)
        user->GroupConns.DelConn(connId);
}
