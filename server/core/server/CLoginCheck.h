#pragma once
// The optional login check. Without a secret every login is taken (the open
// behaviour senders rely on). With one, a login must carry as UserToken the
// lower-case hex HMAC-SHA256 of its UserId under the secret.
#include <string>

class CLoginCheck {
public:
    void SetSecret(const std::string& secret) { m_secret = secret; }
    bool Enabled() const { return !m_secret.empty(); }

    // True when no secret is set or the token matches; compared in constant
    // time over the token's full length.
    bool Accept(const std::string& userId, const std::string& token) const;

    // The token of userId under secret ("" when it cannot be computed).
    static std::string MakeToken(const std::string& secret, const std::string& userId);

    // Code and text of the answer to a refused login.
    static constexpr unsigned kRefusedCode = 8;
    static constexpr const char* kRefusedText = "Login Token Refused!";

private:
    std::string m_secret;
};
