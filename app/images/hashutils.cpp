#include "hashutils.h"

#include "app/images/cryptolibrary.h"

#include <QCryptographicHash>
#include <QIODevice>
#include <QImage>

#include <optional>

#include <openssl/evp.h>

namespace {

// OpenSSL's MD5 is written for the processor and takes about a tenth less
// time than Qt's portable one, which matters where whole image files are
// hashed on the thread that stores them. A system that refuses MD5 through
// OpenSSL (a FIPS set-up), or lacks the library, gets Qt's; the digests are
// the same.
struct Crypto
{
    decltype(&EVP_MD_CTX_new) newContext = nullptr;
    decltype(&EVP_MD_CTX_free) freeContext = nullptr;
    decltype(&EVP_DigestInit_ex) init = nullptr;
    decltype(&EVP_DigestUpdate) update = nullptr;
    decltype(&EVP_DigestFinal_ex) final = nullptr;
    const EVP_MD* md5 = nullptr;

    Crypto()
    {
        const auto fetch = cryptoFunction<decltype(&EVP_MD_fetch)>("EVP_MD_fetch");
        newContext = cryptoFunction<decltype(newContext)>("EVP_MD_CTX_new");
        freeContext = cryptoFunction<decltype(freeContext)>("EVP_MD_CTX_free");
        init = cryptoFunction<decltype(init)>("EVP_DigestInit_ex");
        update = cryptoFunction<decltype(update)>("EVP_DigestUpdate");
        final = cryptoFunction<decltype(final)>("EVP_DigestFinal_ex");
        if (fetch && newContext && freeContext && init && update && final)
            md5 = fetch(nullptr, "MD5", nullptr);
    }
};

// The library's functions, with `md5` null where it cannot hash.
const Crypto& crypto()
{
    static const Crypto functions;
    return functions;
}

class Md5
{
public:
    Md5()
        : openssl(crypto())
    {
        if (openssl.md5) {
            context = openssl.newContext();
            if (context && openssl.init(context, openssl.md5, nullptr) == 1)
                return;
            openssl.freeContext(context);
            context = nullptr;
        }
        fallback.emplace(QCryptographicHash::Md5);
    }
    ~Md5()
    {
        if (context)
            openssl.freeContext(context);
    }
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    void add(const char* data, qsizetype size)
    {
        if (fallback)
            fallback->addData(QByteArrayView(data, size));
        else if (failed || openssl.update(context, data, size_t(size)) != 1)
            failed = true;
    }

    // 32 lower-case hexadecimal digits; empty if OpenSSL failed on the way.
    QString hex()
    {
        if (fallback)
            return QString::fromLatin1(fallback->result().toHex());
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (failed || openssl.final(context, digest, &length) != 1)
            return {};
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
    }

private:
    const Crypto& openssl;
    EVP_MD_CTX* context = nullptr;
    std::optional<QCryptographicHash> fallback;
    bool failed = false;
};

// Whole buffers never come back without a digest: should OpenSSL fail
// half-way, Qt hashes them again.
QString hashBytes(QByteArrayView bytes)
{
    Md5 hash;
    hash.add(bytes.data(), bytes.size());
    QString digest = hash.hex();
    if (digest.isEmpty())
        digest = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    return digest;
}

} // namespace

QString hashData(QByteArray const& data)
{
    return hashBytes(data);
}

QString hashFile(QIODevice* device)
{
    if (!device || !device->isOpen() || !device->isReadable())
        return {};
    Md5 hash;
    // As QCryptographicHash reads a device: until a read gives nothing, and
    // only a device read to its end counts.
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    qint64 length = 0;
    while ((length = device->read(buffer.data(), buffer.size())) > 0)
        hash.add(buffer.constData(), qsizetype(length));
    if (!device->atEnd())
        return {};
    return hash.hex();
}

QString hashString(QString const& text)
{
    return hashData(text.toUtf8());
}

QString hashImage(QImage const& image)
{
    return hashBytes(QByteArrayView(reinterpret_cast<char const*>(image.constBits()), image.sizeInBytes()));
}
