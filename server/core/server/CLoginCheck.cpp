#include "server/CLoginCheck.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "conf/COwnerLoginFile.h"
#include "log/CDLogOpt.h"

void CLoginCheck::Configure(const std::string& secret, const std::string& ownerFile)
{
    SetSecret(secret);
    SetOwner("", "");
    if (ownerFile.empty())
        return;
    std::string id, key;
    switch (COwnerLoginFile::Load(ownerFile, id, key)) {
    case COwnerLoginFile::Result::Loaded:
        SetOwner(id, key);
        LogInfo("Owner Login Reserved For " + id);
        break;
    case COwnerLoginFile::Result::Missing:
        LogInfo("Owner Login File Missing! No Id Reserved!");
        break;
    case COwnerLoginFile::Result::NotPrivate:
        LogError("Owner Login File Not Private! No Id Reserved!");
        break;
    case COwnerLoginFile::Result::Unreadable:
        LogError("Owner Login File Unreadable! No Id Reserved!");
        break;
    case COwnerLoginFile::Result::Malformed:
        LogError("Owner Login File Malformed! No Id Reserved!");
        break;
    }
}

std::string CLoginCheck::MakeToken(const std::string& secret, const std::string& userId)
{
    unsigned char mac[EVP_MAX_MD_SIZE];
    size_t len = 0;
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, secret.data(), secret.size(),
                   reinterpret_cast<const unsigned char*>(userId.data()), userId.size(), mac, sizeof(mac), &len))
        return std::string();
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (size_t i = 0; i < len; ++i) {
        out.push_back(kHex[mac[i] >> 4]);
        out.push_back(kHex[mac[i] & 0x0f]);
    }
    return out;
}

bool CLoginCheck::Accept(const std::string& userId, const std::string& token) const
{
    if (!m_ownerId.empty() && userId == m_ownerId)
        return Matches(m_ownerSecret, userId, token);
    if (m_secret.empty())
        return true;
    return Matches(m_secret, userId, token);
}

bool CLoginCheck::Matches(const std::string& secret, const std::string& userId, const std::string& token)
{
    const std::string want = MakeToken(secret, userId);
    if (want.empty() || token.size() != want.size())
        return false;
    return CRYPTO_memcmp(want.data(), token.data(), want.size()) == 0;
}
