#pragma once
// Checks that a reply of the update service was signed by the maker: an
// Ed25519 signature (base64 in the reply's X-Update-Signature header) over
// the exact bytes of the reply body, against a public key in PEM form.
#include <QByteArray>
#include <QString>

enum class SignatureResult {
    Valid,
    NoKey,          // no public key, or one that cannot be read
    WrongKeyType,   // a key, but not an Ed25519 one
    NoSignature,    // the reply carries no signature
    Malformed,      // the signature is not base64 of 64 bytes
    Mismatch,       // a signature that does not verify
};

// publicKeyPem: the PEM text of the key; signatureBase64: the header value.
SignatureResult verifyReplySignature(const QByteArray& publicKeyPem, const QByteArray& body,
                                     const QByteArray& signatureBase64);

// A sentence for the log and the user, in English (translated by callers).
const char* signatureResultText(SignatureResult r);
