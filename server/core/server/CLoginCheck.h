#pragma once
// The login check. Without a secret every login is taken (the open
// behaviour senders rely on). With one, a login must carry as UserToken the
// lower-case hex HMAC-SHA256 of its UserId under the secret.
//
// One user id may be reserved for the server's owner (the receiver that
// runs it) with a secret of its own: a login with that id must carry the
// token under the owner's secret, whether or not a secret for all ids is
// set, and a token under that other secret does not do for it. Every other
// id follows the rule above.
#include <string>

class CLoginCheck {
public:
    void SetSecret(const std::string& secret) { m_secret = secret; }
    void SetOwner(const std::string& userId, const std::string& secret)
    {
        m_ownerId = userId;
        m_ownerSecret = secret;
    }
    // The secret for all ids, and the owner's reservation from ownerFile
    // (COwnerLoginFile; empty: none). What was reserved, or why nothing
    // was, is logged; neither secret ever is.
    void Configure(const std::string& secret, const std::string& ownerFile);

    bool Enabled() const { return !m_secret.empty(); }
    bool OwnerReserved() const { return !m_ownerId.empty(); }
    // True for the reserved owner id (a connection of that id has passed
    // the owner's check, since no other login with it is taken).
    bool IsOwner(const std::string& userId) const { return !m_ownerId.empty() && userId == m_ownerId; }

    // True when the token is good for userId by the rules above; compared
    // in constant time over the token's full length.
    bool Accept(const std::string& userId, const std::string& token) const;

    // The token of userId under secret ("" when it cannot be computed).
    static std::string MakeToken(const std::string& secret, const std::string& userId);

    // Code and text of the answer to a refused login.
    static constexpr unsigned kRefusedCode = 8;
    static constexpr const char* kRefusedText = "Login Token Refused!";

private:
    static bool Matches(const std::string& secret, const std::string& userId, const std::string& token);

    std::string m_secret;
    std::string m_ownerId;
    std::string m_ownerSecret;
};
