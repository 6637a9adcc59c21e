#include "framework/core/trstring.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

const int trStringMetaTypeId = qRegisterMetaType<TrString>();

bool hasPlaceholder(const QString& text)
{
    static const QRegularExpression placeholder(QStringLiteral("%[0-9]"));
    return text.contains(placeholder);
}

} // namespace

TrString::TrString(QString context, QString sourceText, QList<QVariant> arguments)
    : m_context(std::move(context)), m_sourceText(std::move(sourceText)),
      m_arguments(std::move(arguments))
{
}

QString TrString::tr() const
{
    // Texts without a context are not meant for translation; their owner
    // fills them in later with its own rules.
    if (m_context.isEmpty())
        return m_sourceText;

    QString text = QCoreApplication::translate(m_context.toUtf8().constData(),
                                               m_sourceText.toUtf8().constData());
    const QMetaType trStringType = QMetaType::fromType<TrString>();
    for (const QVariant& argument : m_arguments) {
        const QString value = QMetaType::canConvert(argument.metaType(), trStringType)
                                  ? qvariant_cast<TrString>(argument).tr()
                                  : argument.toString();
        // QString::arg would only warn about a missing placeholder; an
        // argument a translation leaves out is simply not shown.
        if (hasPlaceholder(text))
            text = text.arg(value, 0, QLatin1Char(' '));
    }
    return text;
}

TrString TrString::arg(const QVariant& argument) const
{
    TrString copy = *this;
    copy.m_arguments.append(argument);
    return copy;
}

TrString::operator QVariant() const
{
    return QVariant::fromValue(*this);
}

bool TrString::operator==(const TrString& other) const
{
    return m_context == other.m_context && m_sourceText == other.m_sourceText
           && m_arguments == other.m_arguments;
}
