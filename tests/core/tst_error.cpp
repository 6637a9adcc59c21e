/*
 * Pins down how errors are registered, worded, nested and carried around. The codes at the top are
 * registered during static initialisation, so their messages exist before a test runs. One table
 * then checks plain and HTML wording for single errors, while the other slots cover types,
 * nesting, duplicate registration, the JSON listing and Result. The registry is shared by the
 * whole process, so a message registered in one test stays for the later ones.
 */
#include "framework/core/error.h"
#include "framework/core/ovassert.h"
#include "framework/core/result.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// Two named arrays with equal text but different addresses. Codes are told apart by address, and
// two equal string literals would not do here, since a compiler may merge them into one.
const char twinKeyA[] = "twin";
const char twinKeyB[] = "twin";

Error::Code failedopening = Error::_registerErrorMessage(
    "failedopening", TrString("ErrorMessage", "Failed opening %0."));
// Without a placeholder, the arguments given to this message end up in parentheses behind it.
Error::Code somethingbroke =
    Error::_registerErrorMessage("somethingbroke", TrString("ErrorMessage", "Something broke."));
Error::Code emptymessage =
    Error::_registerErrorMessage("emptymessage", TrString("ErrorMessage", ""));
Error::Code justargument =
    Error::_registerErrorMessage("justargument", TrString("ErrorMessage", "%0"));
// Starts in lower case on purpose, to show that the finished text gets a capital.
Error::Code lowercase = Error::_registerErrorMessage(
    "lowercase", TrString("ErrorMessage", "could not copy %0 to %1"));
Error::Code twice = Error::_registerErrorMessage(
    "twice", TrString("ErrorMessage", "%0 is gone, %0 cannot be read"));
// Has no %0: the first argument must go to the lowest-numbered placeholder, whatever its number.
Error::Code startsatone = Error::_registerErrorMessage(
    "startsatone", TrString("ErrorMessage", "Folder %1 is missing"));
// Filled in by the file utilities themselves: no context, never translated.
Error::Code untranslated = Error::_registerErrorMessage("untranslated", TrString("", "%0"));
Error::Code twinA = Error::_registerErrorMessage(twinKeyA, TrString("ErrorMessage", "First twin"));
Error::Code twinB = Error::_registerErrorMessage(twinKeyB, TrString("ErrorMessage", "Second twin"));

// Filled by recordAssert while it is installed as ovassertCallback; the test that uses it clears
// it first.
QStringList assertTexts;
void recordAssert(const QString& text)
{
    assertTexts.append(text);
}

} // namespace

class TestError : public QObject
{
    Q_OBJECT

private slots:
    void format_data();
    void format();
    void constructorTypes();
    void codesCompareByIdentity();
    void nestedErrorStrings();
    void specifyNestsFailures();
    void specifyOnSuccessStaysSuccess();
    void duplicateRegistrationAssertsAndReplaces();
    void jsonListsAllMessages();
    void travelsInVariants();
    void resultCarriesValueOrError();
};

void TestError::format_data()
{
    QTest::addColumn<Error>("error");
    // Each row gives the same error twice, as plain text and as HTML. The HTML form is wrapped in
    // a span, escapes arguments and turns paths and web addresses into links.
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("html");

    QTest::newRow("one placeholder") << Error(failedopening, {"a.png"})
                                     << "Failed opening a.png."
                                     << "<span>Failed opening a.png.</span>";
    // Arguments left over once the placeholders are filled are appended in parentheses, joined by
    // ", ".
    QTest::newRow("unused argument in parentheses")
        << Error(failedopening, {"a.png", "disk full"}) << "Failed opening a.png. (disk full)"
        << "<span>Failed opening a.png. (disk full)</span>";
    QTest::newRow("no placeholders") << Error(somethingbroke, {"x", "y"})
                                     << "Something broke. (x, y)"
                                     << "<span>Something broke. (x, y)</span>";
    // With no message text the arguments stand alone, so the parentheses go and the first letter
    // is capitalised: "x, y" becomes "X, y".
    QTest::newRow("empty message") << Error(emptymessage, {"x", "y"}) << "X, y"
                                   << "<span>X, y</span>";
    QTest::newRow("empty unused argument dropped")
        << Error(failedopening, {"a.png", ""}) << "Failed opening a.png."
        << "<span>Failed opening a.png.</span>";
    // The empty argument leaves no trace, not even a separator: "(x)" and not "(, x)".
    QTest::newRow("empty argument before unused one")
        << Error(somethingbroke, {"", "x"}) << "Something broke. (x)"
        << "<span>Something broke. (x)</span>";
    // Arguments are filled in one after another. "%0" first becomes "50%1", and the %1 that came
    // with the argument then takes "z", giving "50z" instead of "50%1 (z)".
    QTest::newRow("placeholder brought in by argument")
        << Error(justargument, {"50%1", "z"}) << "50z" << "<span>50z</span>";
    QTest::newRow("lower case first letter")
        << Error(lowercase, {"a", "b"}) << "Could not copy a to b"
        << "<span>Could not copy a to b</span>";
    // One argument fills all occurrences of its placeholder, and the capital is applied after
    // filling: "it is gone" becomes "It is gone".
    QTest::newRow("placeholder used twice") << Error(twice, {"it"})
                                            << "It is gone, it cannot be read"
                                            << "<span>It is gone, it cannot be read</span>";
    QTest::newRow("message starting at %1") << Error(startsatone, {"pics"})
                                            << "Folder pics is missing"
                                            << "<span>Folder pics is missing</span>";
    // The link text is only the file name while the target keeps the full path. The plain form
    // shows the full path.
    QTest::newRow("file path becomes link")
        << Error(failedopening, {"/Users/me/pic.png"}) << "Failed opening /Users/me/pic.png."
        << "<span>Failed opening <a href=\"/Users/me/pic.png\">pic.png</a>.</span>";
    // The space in the path stays a space in both the target and the link text.
    QTest::newRow("encoded file name is decoded")
        << Error(failedopening, {"/tmp/my pic.png"}) << "Failed opening /tmp/my pic.png."
        << "<span>Failed opening <a href=\"/tmp/my pic.png\">my pic.png</a>.</span>";
    QTest::newRow("web address becomes link")
        << Error(failedopening, {"https://example.com/img/cat.jpg"})
        << "Failed opening https://example.com/img/cat.jpg."
        << "<span>Failed opening <a href=\"https://example.com/img/cat.jpg\">cat.jpg</a>.</span>";
    // There is no file name to shorten to, so the whole address serves as link text.
    QTest::newRow("address without file name links itself")
        << Error(failedopening, {"https://example.com"})
        << "Failed opening https://example.com."
        << "<span>Failed opening <a href=\"https://example.com\">https://example.com</a>.</span>";
    // Without a scheme or a leading slash the argument is ordinary text.
    QTest::newRow("bare host name is no link")
        << Error(failedopening, {"example.com"}) << "Failed opening example.com."
        << "<span>Failed opening example.com.</span>";
    // A double quote keeps a path from being linked; it is only escaped.
    QTest::newRow("quoted path is no link")
        << Error(failedopening, {"/tmp/\"x\".png"}) << "Failed opening /tmp/\"x\".png."
        << "<span>Failed opening /tmp/&quot;x&quot;.png.</span>";
    // Arguments come from outside (file names, web pages): in HTML they are
    // text, never markup.
    QTest::newRow("markup in argument is escaped")
        << Error(failedopening, {"<img src=x>"}) << "Failed opening <img src=x>."
        << "<span>Failed opening &lt;img src=x&gt;.</span>";
    QTest::newRow("anchor in unused argument is escaped")
        << Error(somethingbroke, {"<a href=\"/etc\">x</a>"})
        << "Something broke. (<a href=\"/etc\">x</a>)"
        << "<span>Something broke. (&lt;a href=&quot;/etc&quot;&gt;x&lt;/a&gt;)</span>";
    // Linking and escaping work together: the target and the link text are each escaped, so &
    // becomes &amp; in both.
    QTest::newRow("markup in linked file name is escaped")
        << Error(failedopening, {"/tmp/a&b<i>.png"}) << "Failed opening /tmp/a&b<i>.png."
        << "<span>Failed opening <a href=\"/tmp/a&amp;b&lt;i&gt;.png\">a&amp;b&lt;i&gt;.png</a>."
           "</span>";
    // The folder occurs inside the first link; it must not be linked in there.
    QTest::newRow("file and its folder")
        << Error(lowercase, {"/home/me/pic.png", "/home/me"})
        << "Could not copy /home/me/pic.png to /home/me"
        << "<span>Could not copy <a href=\"/home/me/pic.png\">pic.png</a> to "
           "<a href=\"/home/me\">me</a></span>";
    // Each occurrence gets a link of its own, and the second must not be linked inside the first.
    QTest::newRow("same path twice")
        << Error(somethingbroke, {"/tmp/x.png", "/tmp/x.png"})
        << "Something broke. (/tmp/x.png, /tmp/x.png)"
        << "<span>Something broke. (<a href=\"/tmp/x.png\">x.png</a>, "
           "<a href=\"/tmp/x.png\">x.png</a>)</span>";
    QTest::newRow("unused path is linked in parentheses")
        << Error(somethingbroke, {"/tmp/x.png"}) << "Something broke. (/tmp/x.png)"
        << "<span>Something broke. (<a href=\"/tmp/x.png\">x.png</a>)</span>";
    QTest::newRow("untranslated message") << Error(untranslated, {"permission denied"})
                                          << "Permission denied"
                                          << "<span>Permission denied</span>";
    // A code that was never registered falls back to its own text as the message, with a capital
    // first letter.
    QTest::newRow("unregistered code") << Error(Error::Code("notregistered"), {"a", "b"})
                                       << "Notregistered (a, b)"
                                       << "<span>Notregistered (a, b)</span>";
    // A null code has no text to fall back to, so a fixed sentence takes its place and the
    // arguments follow as usual.
    QTest::newRow("null code") << Error(Error::Code(), {"a"}) << "Unknown error. (a)"
                               << "<span>Unknown error. (a)</span>";
    QTest::newRow("empty error") << Error() << "Unknown error." << "<span>Unknown error.</span>";
}

void TestError::format()
{
    QFETCH(Error, error);
    QFETCH(QString, plain);
    QFETCH(QString, html);

    QCOMPARE(error.message(), plain);
    QCOMPARE(error.htmlMessage(), html);
    // None of the rows has sub-errors, so the full error string must equal the message alone.
    QCOMPARE(error.errorString(), plain);
    QCOMPARE(error.htmlErrorString(), html);
}

void TestError::constructorTypes()
{
    QCOMPARE(Error().type(), Error::NoError);
    QVERIFY(!Error().isError());
    QCOMPARE(Error(failedopening).type(), Error::Failure);
    QCOMPARE(Error(failedopening, {}).type(), Error::Failure);
    // The empty list is spelled out to reach the constructor that takes sub-errors; even with
    // none, the result is a failure. The number is written out, so renumbering the enum fails
    // here.
    QCOMPARE(int(Error(failedopening, QList<Error>{}).type()), 4);

    const Error cancelled(Error::Cancelled, failedopening, {"a"});
    QCOMPARE(int(cancelled.type()), 3);
    QCOMPARE(cancelled.arguments(), QList<QString>{"a"});

    // A wrapper of a cancellation stays a cancellation.
    const Error wrapper(somethingbroke, QList<Error>{cancelled, Error(failedopening)});
    QCOMPARE(wrapper.type(), Error::Cancelled);
    QCOMPARE(wrapper.subErrors().size(), 2);
    // Sub-errors are kept apart from arguments, so the wrapper has none of its own.
    QVERIFY(wrapper.arguments().isEmpty());

    // A type passed explicitly wins over the one that would be taken from the sub-errors.
    const Error explicitType(Error::DatabaseLocked, somethingbroke, QList<Error>{cancelled});
    QCOMPARE(explicitType.type(), Error::DatabaseLocked);
}

void TestError::codesCompareByIdentity()
{
    // Equal text is not enough for equality: each twin keeps its own registry entry and message.
    QVERIFY(twinA != twinB);
    QCOMPARE(twinA.toString(), twinB.toString());
    // Exactly one direction may hold. If neither did, an ordered map would treat the twins as one
    // key.
    QVERIFY((twinA < twinB) != (twinB < twinA));
    QCOMPARE(Error(twinA).message(), QString("First twin"));
    QCOMPARE(Error(twinB).message(), QString("Second twin"));

    QCOMPARE(failedopening.toString(), QString("failedopening"));
    QCOMPARE(Error::Code().toString(), QString("Unknown error."));
    QVERIFY(Error::Code() == Error::Code());
}

void TestError::nestedErrorStrings()
{
    Error c(failedopening, {"c.png"});
    Error b(somethingbroke, QList<Error>{c});
    Error a(lowercase, {"x", "y"});
    // The tree is a with children b and "last", and b holds c. c is therefore at depth two, which
    // shows as two tabs or two indents below.
    a.appendSubError(b);
    a.appendSubError(Error(justargument, {"last"}));

    QCOMPARE(a.errorString(),
             QString("Could not copy x to y\n\tSomething broke.\n\t\tFailed opening c.png.\n\tLast"));
    // HTML uses eight characters per level where plain text uses one tab. arg() replaces all the
    // %1 markers in one call, so %1%1 is depth two.
    const QString indent(8, ' ');
    QCOMPARE(a.htmlErrorString(),
             QString("<span>Could not copy x to y</span><br>%1<span>Something broke.</span><br>%1%1"
                     "<span>Failed opening c.png.</span><br>%1<span>Last</span>")
                 .arg(indent));

    // The top message is left out and its children move up one level, so c has one tab here
    // instead of two.
    QCOMPARE(a.subErrorMessages(), QString("Something broke.\n\tFailed opening c.png.\nLast"));
    QCOMPARE(a.htmlSubErrorMessages(),
             QString("<span>Something broke.</span><br>%1<span>Failed opening c.png.</span><br>"
                     "<span>Last</span>")
                 .arg(indent));
    QCOMPARE(Error(failedopening, {"a"}).subErrorMessages(), QString());
}

void TestError::specifyNestsFailures()
{
    const Error inner(failedopening, {"disk.png"});
    Error cancelled(Error::Cancelled, somethingbroke, QList<Error>{inner});
    // On a failure, specify() moves the present error into a copy, makes that copy the only
    // sub-error, and puts the new code and arguments on top. The type stays, so a cancellation can
    // gain context without turning into a failure.
    cancelled.specify(lowercase, {"a", "b"});

    QCOMPARE(cancelled.type(), Error::Cancelled);
    QCOMPARE(cancelled.code(), lowercase);
    QCOMPARE(cancelled.arguments(), (QList<QString>{"a", "b"}));
    QCOMPARE(cancelled.subErrors().size(), 1);
    const Error nested = cancelled.subErrors().first();
    QCOMPARE(nested.type(), Error::Cancelled);
    QCOMPARE(nested.code(), somethingbroke);
    // The earlier causes stay inside the copy.
    QCOMPARE(nested.subErrors(), QList<Error>{inner});
    QCOMPARE(cancelled.errorString(),
             QString("Could not copy a to b\n\tSomething broke.\n\t\tFailed opening disk.png."));
}

void TestError::specifyOnSuccessStaysSuccess()
{
    Error success;
    // With no failure to wrap, only the code changes: nothing is nested and the type remains
    // NoError.
    success.specify(failedopening, {"a.png"});
    QVERIFY(!success.isError());
    QCOMPARE(success.code(), failedopening);
    QVERIFY(success.subErrors().isEmpty());
}

void TestError::duplicateRegistrationAssertsAndReplaces()
{
    // Both registrations use this one array, so they yield the same code. Two separate arrays
    // would be distinct codes, like the twins, and would not collide.
    static const char key[] = "duplicatekey";
    assertTexts.clear();
    // Installed before the first registration, so that the empty list afterwards proves that a new
    // key raises no assert.
    ovassertCallback = recordAssert;
    const Error::Code first = Error::_registerErrorMessage(key, TrString("ErrorMessage", "Old"));
    QVERIFY(assertTexts.isEmpty());
    // Must be set before the second registration, because QtTest matches messages as they arrive
    // and fails the test if this one never comes. The log puts the assert text in quotes; the
    // callback receives it without them.
    QTest::ignoreMessage(QtCriticalMsg,
                         "_registerErrorMessage: Assert (getErrorMessageRegistry().find(code) == "
                         "getErrorMessageRegistry().end()): \"Duplicate error codes registered!\"");
    const Error::Code second = Error::_registerErrorMessage(key, TrString("ErrorMessage", "New"));
    // Reset so that asserts in later tests are not recorded here.
    ovassertCallback = nullptr;

    QCOMPARE(first, second);
    QCOMPARE(assertTexts,
             QStringList{"Assert (getErrorMessageRegistry().find(code) == "
                         "getErrorMessageRegistry().end()): Duplicate error codes registered!"});
    // The later message replaces the earlier one, also for codes handed out before.
    QCOMPARE(Error(first).message(), QString("New"));
}

void TestError::jsonListsAllMessages()
{
    const QString json = Error::errorMessagesToJson();
    QJsonParseError parseError;
    const QJsonObject object = QJsonDocument::fromJson(json.toUtf8(), &parseError).object();
    QCOMPARE(parseError.error, QJsonParseError::NoError);

    QCOMPARE(object.value("failedopening").toString(), QString("Failed opening %0."));
    // Messages are listed raw, with placeholders unfilled and no capital added.
    QCOMPARE(object.value("untranslated").toString(), QString("%0"));
    QCOMPARE(object.value("emptymessage").toString(), QString(""));
    // Both twins have this text as their name, so only its presence is checked, not which message
    // it carries.
    QVERIFY(object.contains("twin"));
    // One member per line, indented by four spaces.
    QVERIFY(json.startsWith("{\n    \""));
    QVERIFY(json.contains("\n    \"failedopening\": \"Failed opening %0.\""));
}

void TestError::travelsInVariants()
{
    const Error error(Error::Cancelled, failedopening, {"a"});
    const QVariant variant = QVariant::fromValue(error);
    // The type, code and arguments must all survive the trip, as the comparison is with the
    // original error.
    QCOMPARE(variant.value<Error>(), error);
}

void TestError::resultCarriesValueOrError()
{
    // A plain value converts implicitly to a successful Result, and an Error converts to a failed
    // one below, so functions can return either directly.
    const Result<int> value = 42;
    QVERIFY(!value.isError());
    QCOMPARE(value.value(), 42);

    const Result<QString> failed = Error(failedopening, {"a.png"});
    QVERIFY(failed.isError());
    // Reading the value of a failed Result is allowed here and gives a null string.
    QVERIFY(failed.value().isNull());
    QCOMPARE(failed.error().message(), QString("Failed opening a.png."));

    // For operations with nothing to return, a default-constructed Result means success.
    const Result<EmptyResultType> nothing;
    QVERIFY(!nothing.isError());
}

// No widgets or pixmaps are used, so a QCoreApplication is enough and the test runs without a
// display.
QTEST_GUILESS_MAIN(TestError)
#include "tst_error.moc"
