#pragma once

#include "framework/core/trstring.h"

#include <QDebug>
#include <QList>
#include <QMetaType>
#include <QString>

#include <initializer_list>

// A message for Error::_registerErrorMessage: the text in the translation
// context of the error list, "ErrorMessage".
TrString errorMessage(const char* text);

// A failure as a value: a registered code, the texts that fill the code's
// message and the errors that caused it. The message is looked up, translated
// and filled in only when the error is shown.
class Error
{
public:
    // Only the numbers are fixed; they travel between threads and files.
    enum Type : int {
        NoError = 0,
        DatabaseLocked = 1, // the scene store's database is locked
        InvalidCache = 2,   // an invalid cached image or resource
        Cancelled = 3,      // the user or the program cancelled the operation
        Failure = 4,        // the ordinary failure
    };

    // Identifies a registered message by the address of its key constant.
    // Two constants with equal text are two different codes.
    class Code
    {
    public:
        constexpr Code() = default;
        constexpr explicit Code(const char* key) : m_key(key) {}

        const char* key() const { return m_key; }
        bool isNull() const { return m_key == nullptr; }
        // The key text, or "Unknown error." for the null code.
        QString toString() const;

        bool operator==(const Code& other) const { return m_key == other.m_key; }
        bool operator!=(const Code& other) const { return m_key != other.m_key; }
        bool operator<(const Code& other) const;

    private:
        const char* m_key = nullptr;
    };

    Error() = default;
    Error(Code code, const QList<QString>& arguments = {});
    Error(Code code, std::initializer_list<QString> arguments);
    Error(Type type, Code code, const QList<QString>& arguments = {});
    Error(Type type, Code code, std::initializer_list<QString> arguments);
    // Takes the type of the first sub-error, so that wrapping a cancellation
    // keeps it a cancellation; 4 for an empty list.
    Error(Code code, const QList<Error>& subErrors);
    Error(Type type, Code code, const QList<Error>& subErrors);

    // Enters the message under the code (during static initialisation) and
    // returns the code. Registering a code twice asserts; the later wins.
    static Code _registerErrorMessage(const char* code, TrString message);
    // All registered messages as an indented JSON object, code to message.
    static QString errorMessagesToJson();

    Type type() const { return m_type; }
    bool isError() const { return m_type != NoError; }
    bool isSuccess() const { return m_type == NoError; }
    Code code() const { return m_code; }
    const QList<QString>& arguments() const { return m_arguments; }
    const QList<Error>& subErrors() const { return m_subErrors; }
    void appendSubError(const Error& error);

    // The message of this error alone, plain or HTML.
    QString message() const { return formatMessage(false); }
    QString htmlMessage() const { return formatMessage(true); }
    QString formatMessage(bool html) const;

    // The message followed by all sub-errors, each level indented once more.
    QString errorString() const;
    QString htmlErrorString() const;
    // The error strings of the sub-errors only.
    QString subErrorMessages() const;
    QString htmlSubErrorMessages() const;

    // Turns a failure into a more general one that keeps the old error as its
    // only sub-error. On a success only code and arguments change.
    Error& specify(Code code, const QList<QString>& arguments = {});
    Error& specify(Code code, std::initializer_list<QString> arguments);

    bool operator==(const Error& other) const;
    bool operator!=(const Error& other) const { return !(*this == other); }

private:
    Type m_type = NoError;
    Code m_code;
    QList<QString> m_arguments;
    QList<Error> m_subErrors;
};

size_t qHash(Error::Code code, size_t seed = 0) noexcept;
QDebug operator<<(QDebug debug, const Error& error);

Q_DECLARE_METATYPE(Error)
