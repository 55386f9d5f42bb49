#include "UpdateSignature.h"

#include <QtGlobal>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace {

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

SignatureResult verifyReplySignature(const QByteArray& publicKeyPem, const QByteArray& body,
                                     const QByteArray& signatureBase64)
{
    if (publicKeyPem.trimmed().isEmpty())
        return SignatureResult::NoKey;
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(publicKeyPem.constData(), publicKeyPem.size()));
    if (!bio)
        return SignatureResult::NoKey;
    std::unique_ptr<EVP_PKEY, PkeyFree> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key)
        return SignatureResult::NoKey;
    if (EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
        return SignatureResult::WrongKeyType;

    const QByteArray text = signatureBase64.trimmed();
    if (text.isEmpty())
        return SignatureResult::NoSignature;
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 64)
        return SignatureResult::Malformed;
    const QByteArray sig = decoded.decoded;

    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return SignatureResult::Mismatch;
    const int ok = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.constData()),
                                    static_cast<size_t>(sig.size()),
                                    reinterpret_cast<const unsigned char*>(body.constData()),
                                    static_cast<size_t>(body.size()));
    return ok == 1 ? SignatureResult::Valid : SignatureResult::Mismatch;
}

const char* signatureResultText(SignatureResult r)
{
    switch (r) {
    case SignatureResult::Valid:
        return QT_TRANSLATE_NOOP("UpdateMain", "the update reply is signed");
    case SignatureResult::NoKey:
        return QT_TRANSLATE_NOOP("UpdateMain", "no update key is installed, so updates are not installed");
    case SignatureResult::WrongKeyType:
        return QT_TRANSLATE_NOOP("UpdateMain", "the update key is not an Ed25519 key");
    case SignatureResult::NoSignature:
        return QT_TRANSLATE_NOOP("UpdateMain", "the update reply carries no signature");
    case SignatureResult::Malformed:
        return QT_TRANSLATE_NOOP("UpdateMain", "the update reply's signature is malformed");
    case SignatureResult::Mismatch:
        return QT_TRANSLATE_NOOP("UpdateMain", "the update reply's signature does not verify");
    }
    return "";
}
