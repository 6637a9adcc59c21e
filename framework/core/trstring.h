#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

// A user-visible text kept untranslated until it is shown, so that a change
// of language can re-apply every text. Arguments fill the placeholders
// "%0"/"%1"/…; an argument may itself be a TrString (translated in turn).
class TrString
{
public:
    TrString() = default;
    TrString(QString context, QString sourceText, QList<QVariant> arguments = {});

    // The text in the current language with its arguments filled in. With an
    // empty context the source text is returned unchanged: it is neither
    // translated nor filled (some messages are filled later by their owner).
    QString tr() const;

    // True when there is no source text; the context is not looked at.
    bool isEmpty() const { return m_sourceText.isEmpty(); }

    const QString& context() const { return m_context; }
    const QString& sourceText() const { return m_sourceText; }
    const QList<QVariant>& arguments() const { return m_arguments; }

    // Returns a copy with one more argument appended.
    TrString arg(const QVariant& argument) const;

    operator QVariant() const;

    bool operator==(const TrString& other) const;
    bool operator!=(const TrString& other) const { return !(*this == other); }

private:
    QString m_context;
    QString m_sourceText;
    QList<QVariant> m_arguments;
};

Q_DECLARE_METATYPE(TrString)
