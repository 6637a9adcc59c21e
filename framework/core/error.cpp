#include "framework/core/error.h"

#include "framework/core/ovassert.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <functional>
#include <map>

namespace {

const int errorMetaTypeId = qRegisterMetaType<Error>();

using ErrorMessageRegistry = std::map<Error::Code, TrString>;

// Created on first use so that registrations from the static initialisers of
// any source file, in any order, find it constructed.
ErrorMessageRegistry& getErrorMessageRegistry()
{
    static ErrorMessageRegistry registry;
    return registry;
}

const QString htmlIndent = QStringLiteral("        ");

bool hasPlaceholder(const QString& text)
{
    static const QRegularExpression placeholder(QStringLiteral("%[0-9]"));
    return text.contains(placeholder);
}

// Stands in the text for an anchor until all arguments are in, so that a
// later argument (a file's folder, say) cannot match inside the anchor's
// markup and tear it apart. Private-use characters do not occur in messages.
QString anchorToken(qsizetype index)
{
    return QChar(0xE000) + QString::number(index) + QChar(0xE001);
}

// Fills the placeholders of text with the arguments in order. Arguments that
// changed the text are emptied, so that the caller can tell which ones the
// text did not use. File paths and full web addresses are links: their
// literal occurrences become placeholders too, and in HTML they are shown as
// anchors named after the file. Arguments come from outside (file names, web
// pages), so in HTML everything taken from them is escaped; the anchors are
// collected in anchors and put in place by insertAnchors.
void substituteArguments(QString& text, QList<QString>& arguments, bool html,
                         QStringList& anchors)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString argument = arguments.at(i);
        const QString before = text;

        const QUrl url = QUrl::fromUserInput(argument);
        // A bare host name resolves to http as well; only a written-out
        // address counts as a link.
        const bool isLink = url.isValid() && !argument.contains(QLatin1Char('"'))
                            && (!url.scheme().startsWith(QLatin1String("http"))
                                || argument.startsWith(QLatin1String("http")));

        if (isLink && text.contains(argument))
            text.replace(argument, QLatin1Char('%') + QString::number(i));

        if (hasPlaceholder(text)) {
            if (!html) {
                text = text.arg(argument, 0);
            } else if (!isLink) {
                text = text.arg(argument.toHtmlEscaped(), 0);
            } else {
                QString name = url.fileName(QUrl::FullyDecoded);
                if (name.isEmpty())
                    name = argument;
                // A link never contains a double quote, so the escaped
                // argument cannot leave the attribute.
                anchors.append(QStringLiteral("<a href=\"%1\">%2</a>")
                                   .arg(argument.toHtmlEscaped(), name.toHtmlEscaped()));
                text = text.arg(anchorToken(anchors.size() - 1), 0);
            }
        }

        if (text != before)
            arguments[i] = QString();
    }
}

void insertAnchors(QString& text, const QStringList& anchors)
{
    for (qsizetype i = 0; i < anchors.size(); ++i)
        text.replace(anchorToken(i), anchors.at(i));
}

} // namespace

QString Error::Code::toString() const
{
    return m_key ? QString::fromUtf8(m_key) : QStringLiteral("Unknown error.");
}

bool Error::Code::operator<(const Code& other) const
{
    // std::less gives a total order even for unrelated pointers.
    return std::less<const char*>()(m_key, other.m_key);
}

Error::Error(Code code, const QList<QString>& arguments)
    : m_type(Failure), m_code(code), m_arguments(arguments)
{
}

Error::Error(Code code, std::initializer_list<QString> arguments)
    : m_type(Failure), m_code(code), m_arguments(arguments)
{
}

Error::Error(Type type, Code code, const QList<QString>& arguments)
    : m_type(type), m_code(code), m_arguments(arguments)
{
}

Error::Error(Type type, Code code, std::initializer_list<QString> arguments)
    : m_type(type), m_code(code), m_arguments(arguments)
{
}

Error::Error(Code code, const QList<Error>& subErrors)
    : m_type(subErrors.isEmpty() ? Failure : subErrors.first().type()), m_code(code),
      m_subErrors(subErrors)
{
}

Error::Error(Type type, Code code, const QList<Error>& subErrors)
    : m_type(type), m_code(code), m_subErrors(subErrors)
{
}

Error::Code Error::_registerErrorMessage(const char* key, TrString message)
{
    const Code code(key);
    OV_ASSERT(getErrorMessageRegistry().find(code) == getErrorMessageRegistry().end(),
              "Duplicate error codes registered!");
    getErrorMessageRegistry()[code] = std::move(message);
    return code;
}

QString Error::errorMessagesToJson()
{
    QJsonObject messages;
    for (const auto& [code, message] : getErrorMessageRegistry())
        messages.insert(code.toString(), message.tr());
    return QString::fromUtf8(QJsonDocument(messages).toJson(QJsonDocument::Indented));
}

void Error::appendSubError(const Error& error)
{
    m_subErrors.append(error);
}

QString Error::formatMessage(bool html) const
{
    const ErrorMessageRegistry& registry = getErrorMessageRegistry();
    const auto entry = registry.find(m_code);
    QString text = entry != registry.end() ? entry->second.tr() : m_code.toString();

    QList<QString> arguments = m_arguments;
    QStringList anchors;
    substituteArguments(text, arguments, html, anchors);
    arguments.removeIf([](const QString& argument) { return argument.isEmpty(); });

    // Whatever the message does not use is still worth showing.
    if (!arguments.isEmpty()) {
        const bool parentheses = !text.isEmpty();
        if (parentheses)
            text += QLatin1String(" (");
        QStringList placeholders;
        for (int i = 0; i < arguments.size(); ++i)
            placeholders.append(QLatin1Char('%') + QString::number(i));
        text += placeholders.join(QLatin1String(", "));
        if (parentheses)
            text += QLatin1Char(')');
        substituteArguments(text, arguments, html, anchors);
    }

    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    insertAnchors(text, anchors);

    return html ? QLatin1String("<span>") + text + QLatin1String("</span>") : text;
}

QString Error::errorString() const
{
    QString result = message();
    for (const Error& subError : m_subErrors) {
        QString text = subError.errorString();
        text.replace(QLatin1String("\n\t"), QLatin1String("\n\t\t"));
        result += QLatin1String("\n\t") + text;
    }
    return result;
}

QString Error::htmlErrorString() const
{
    QString result = htmlMessage();
    for (const Error& subError : m_subErrors) {
        QString text = subError.htmlErrorString();
        text.replace(QLatin1String("<br>") + htmlIndent,
                     QLatin1String("<br>") + htmlIndent + htmlIndent);
        result += QLatin1String("<br>") + htmlIndent + text;
    }
    return result;
}

QString Error::subErrorMessages() const
{
    QStringList texts;
    for (const Error& subError : m_subErrors)
        texts.append(subError.errorString());
    return texts.join(QLatin1Char('\n'));
}

QString Error::htmlSubErrorMessages() const
{
    QStringList texts;
    for (const Error& subError : m_subErrors)
        texts.append(subError.htmlErrorString());
    return texts.join(QLatin1String("<br>"));
}

Error& Error::specify(Code code, const QList<QString>& arguments)
{
    if (m_type != NoError) {
        const Error cause = *this;
        m_subErrors = {cause};
    }
    m_code = code;
    m_arguments = arguments;
    return *this;
}

Error& Error::specify(Code code, std::initializer_list<QString> arguments)
{
    return specify(code, QList<QString>(arguments));
}

bool Error::operator==(const Error& other) const
{
    return m_type == other.m_type && m_code == other.m_code && m_arguments == other.m_arguments
           && m_subErrors == other.m_subErrors;
}

size_t qHash(Error::Code code, size_t seed) noexcept
{
    return qHash(reinterpret_cast<quintptr>(code.key()), seed);
}

QDebug operator<<(QDebug debug, const Error& error)
{
    QDebugStateSaver saver(debug);
    debug.nospace().noquote() << "Error(" << int(error.type()) << ", " << error.errorString()
                              << ')';
    return debug;
}

TrString errorMessage(const char* text)
{
    return TrString(QStringLiteral("ErrorMessage"), QString::fromUtf8(text));
}
