#include "app/store/ordervaluecollation.h"

#include "app/store/sqlqueryutils.h"

#include <QString>
#include <QVariant>

#include <sqlite3.h>

namespace {

int collate(void* collation, int lengthA, const void* a, int lengthB, const void* b)
{
    return static_cast<OrderValueCollation*>(collation)->compare(static_cast<const char*>(a), lengthA,
                                                                  static_cast<const char*>(b), lengthB);
}

BigRational orderValueFromText(const char* bytes, int length)
{
    const QString text = QString::fromUtf8(bytes, qMax(0, length));
    const QVariant value = stringToQvariant(text);
    // Anything that is not an order value sorts as zero.
    if (!value.isValid() || value.metaType() != QMetaType::fromType<BigRational>())
        return BigRational();
    return value.value<BigRational>();
}

} // namespace

bool OrderValueCollation::install(sqlite3* handle)
{
    return sqlite3_create_collation(handle, "collateBigRational", SQLITE_UTF8, this, &collate) == SQLITE_OK;
}

int OrderValueCollation::compare(const char* a, int lengthA, const char* b, int lengthB)
{
    const BigRational* first = &value(a, lengthA);
    const qsizetype known = values.size();
    const BigRational& second = value(b, lengthB);
    // A new text may have grown the table and moved the first value.
    if (values.size() != known)
        first = &value(a, lengthA);
    return BigRational::compare(*first, second);
}

const BigRational& OrderValueCollation::value(const char* text, int length)
{
    length = qMax(0, length);
    // The bytes are SQLite's and are looked up without a copy; only a text
    // seen for the first time is copied into the table.
    const auto found = values.constFind(QByteArray::fromRawData(text, length));
    if (found != values.cend())
        return found.value();
    ++read;
    return values.insert(QByteArray(text, length), orderValueFromText(text, length)).value();
}
