/*
 * Checks an Ed25519 signature over a message with OpenSSL functions looked up at run time.
 * verify() gets the key from publicKey(), decodes the signature, and goes on to libcrypto only if
 * both have the right length; a failure on the way ends in false. The function table and the
 * built-in key are made once, at first use, and then shared by later calls.
 */
#include "app/services/updatesignature.h"

#include "app/images/cryptolibrary.h"

#include <QRegularExpression>

#include <openssl/evp.h>

namespace {

// libcrypto's Ed25519 check, from the library opened at its first use.
struct Ed25519
{
    decltype(&EVP_PKEY_new_raw_public_key) newPublicKey =
        cryptoFunction<decltype(newPublicKey)>("EVP_PKEY_new_raw_public_key");
    decltype(&EVP_PKEY_free) freeKey = cryptoFunction<decltype(freeKey)>("EVP_PKEY_free");
    decltype(&EVP_MD_CTX_new) newContext = cryptoFunction<decltype(newContext)>("EVP_MD_CTX_new");
    decltype(&EVP_MD_CTX_free) freeContext = cryptoFunction<decltype(freeContext)>("EVP_MD_CTX_free");
    decltype(&EVP_DigestVerifyInit) verifyInit = cryptoFunction<decltype(verifyInit)>("EVP_DigestVerifyInit");
    decltype(&EVP_DigestVerify) verify = cryptoFunction<decltype(verify)>("EVP_DigestVerify");

    // verify() asks this before its first call through the table, because calling a null entry
    // would crash the program.
    bool usable() const { return newPublicKey && freeKey && newContext && freeContext && verifyInit && verify; }
};

const Ed25519& ed25519()
{
    static const Ed25519 functions;
    return functions;
}

constexpr int KeyBytes = 32;
constexpr int SignatureBytes = 64;

std::optional<QByteArray>& testKey()
{
    static std::optional<QByteArray> key;
    return key;
}

} // namespace

QByteArray UpdateSignature::publicKey()
{
    // A test key that is set but empty is still returned here, so the built-in key does not stand
    // in for it.
    if (testKey())
        return *testKey();
    static const QByteArray builtIn = [] {
        const auto decoded = QByteArray::fromBase64Encoding(QByteArray(MIRABO_UPDATE_PUBLIC_KEY),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        // A 32-byte key takes 44 base64 characters. Broken base64 or any other length gives an
        // empty array, which verify() then turns down by its size.
        return decoded && decoded.decoded.size() == KeyBytes ? decoded.decoded : QByteArray();
    }();
    return builtIn;
}

void UpdateSignature::setPublicKeyForTests(std::optional<QByteArray> key)
{
    testKey() = std::move(key);
}

bool UpdateSignature::verify(const QByteArray& message, const QByteArray& base64Signature)
{
    const QByteArray key = publicKey();
    const auto signature =
        QByteArray::fromBase64Encoding(base64Signature.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (key.size() != KeyBytes || !signature || signature.decoded.size() != SignatureBytes)
        return false;
    const Ed25519& crypto = ed25519();
    if (!crypto.usable())
        return false;

    EVP_PKEY* publicKey = crypto.newPublicKey(EVP_PKEY_ED25519, nullptr,
                                              reinterpret_cast<const unsigned char*>(key.constData()), size_t(key.size()));
    if (!publicKey)
        return false;
    EVP_MD_CTX* context = crypto.newContext();
    bool valid = false;
    // Ed25519 does its own hashing, so the digest argument must be null and the message goes in
    // whole, in a single EVP_DigestVerify call.
    if (context && crypto.verifyInit(context, nullptr, nullptr, nullptr, publicKey) == 1) {
        // Only 1 means a valid signature. The call can also return a negative number for an error,
        // which would count as true if it were used as a bool directly.
        valid = crypto.verify(context, reinterpret_cast<const unsigned char*>(signature.decoded.constData()),
                              size_t(signature.decoded.size()),
                              reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()))
                == 1;
    }
    if (context)
        crypto.freeContext(context);
    crypto.freeKey(publicKey);
    return valid;
}

bool UpdateSignature::isSha256(const QString& checksum)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{64}$"));
    return pattern.match(checksum).hasMatch();
}
