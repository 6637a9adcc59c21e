#include "hashutils.h"

#include <QCryptographicHash>
#include <QIODevice>
#include <QImage>

namespace {

QString toHex(QCryptographicHash const& hash)
{
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

QString hashData(QByteArray const& data)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(data);
    return toHex(hash);
}

QString hashFile(QIODevice* device)
{
    if (!device || !device->isOpen() || !device->isReadable())
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(device))
        return {};
    return toHex(hash);
}

QString hashString(QString const& text)
{
    return hashData(text.toUtf8());
}

QString hashImage(QImage const& image)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(QByteArrayView(reinterpret_cast<char const*>(image.constBits()),
                                image.sizeInBytes()));
    return toHex(hash);
}
