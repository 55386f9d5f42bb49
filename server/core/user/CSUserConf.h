#pragma once
// Per-user options. The server creates every user with both off.
class CSUserConf
{
public:
    CSUserConf() = default;
    CSUserConf(bool multiLogin, bool shareGroups) : BMultiLogin(multiLogin), BShareGroups(shareGroups) {}
    virtual ~CSUserConf() = default;

    // Off: a login notice closes the user's connections of other logins.
    bool BMultiLogin = false;
    // With BMultiLogin: memberships follow the user instead of the login.
    bool BShareGroups = false;

    bool SharesGroups() const { return BMultiLogin && BShareGroups; }
};
