/*
 * Checks texts that keep their context, source and arguments and are translated only when tr() is
 * called, and the helper that reports a change of language. The table covers how placeholders are
 * filled with no translator installed; a small in-memory translator then shows the same kind of
 * texts in German. The last test sends language events by hand and turns the event loop itself, to
 * see when the callback runs.
 */
#include "framework/core/translator.h"
#include "framework/core/trstring.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPoint>
#include <QTest>
#include <QTranslator>

namespace {

// Stands in for a loaded translation file.
class GermanTranslator : public QTranslator
{
public:
    // Looks the text up by context and source joined with a bar, as in "Setting|Window". A null
    // string means "not found", and Qt then falls back on the source text.
    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override
    {
        const QString key = QString::fromUtf8(context) + '|' + QString::fromUtf8(sourceText);
        if (key == "ErrorMessage|Failed opening %0.")
            return QString::fromUtf8("Öffnen von %0 fehlgeschlagen.");
        if (key == "Setting|Window")
            return QString::fromUtf8("Fenster");
        return QString();
    }
    // No file is loaded, so the base class would report itself empty, and installing an empty
    // translator announces no language change.
    bool isEmpty() const override { return false; }
};

class EventCounter : public QObject
{
public:
    int languageChanges = 0;
    // Counts the events that get through to the object itself. An event filter that swallowed them
    // would leave the count at 0.
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::LanguageChange)
            ++languageChanges;
        return QObject::event(event);
    }
};

} // namespace

class TestTrString : public QObject
{
    Q_OBJECT

private slots:
    void tr_data();
    void tr();
    void translatesIntoCurrentLanguage();
    void isEmptyLooksAtSourceOnly();
    void travelsInVariants();
    void burstOfLanguageChangesCallsBackOnce();
};

void TestTrString::tr_data()
{
    QTest::addColumn<TrString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("argument filled") << TrString("ErrorMessage", "Failed opening %0.", {"a.png"})
                                     << "Failed opening a.png.";
    QTest::newRow("empty context is left as it is")
        << TrString("", "%0", {"a.png"}) << "%0";
    QTest::newRow("nested text")
        << TrString("Setting", "%0 settings", {TrString("Setting", "Window")})
        << "Window settings";
    // The lowest number left in the text takes the next argument, wherever it stands: 3 fills both
    // %1, then 7 fills %2.
    QTest::newRow("numbers and repeated placeholders")
        << TrString("Dialog", "%1 of %2, %1 left", {3, 7}) << "3 of 7, 3 left";
    QTest::newRow("argument without placeholder ignored")
        << TrString("Dialog", "Done", {"x"}) << "Done";
    // The arguments go in one after another: "%0" becomes "50%1", and then "z" fills the %1 that
    // the first argument brought along.
    QTest::newRow("placeholder inside an argument is filled next")
        << TrString("Dialog", "%0", {"50%1", "z"}) << "50z";
    QTest::newRow("unconvertible argument gives empty text")
        << TrString("Dialog", "[%0]", {QVariant(QPoint(1, 2))}) << "[]";
}

void TestTrString::tr()
{
    QFETCH(TrString, text);
    QFETCH(QString, expected);
    QCOMPARE(text.tr(), expected);
}

void TestTrString::translatesIntoCurrentLanguage()
{
    GermanTranslator german;
    QCoreApplication::installTranslator(&german);

    QCOMPARE(TrString("ErrorMessage", "Failed opening %0.", {"a.png"}).tr(),
             QString::fromUtf8("Öffnen von a.png fehlgeschlagen."));
    // The outer text has no German entry and stays English, while the nested one is translated on
    // its own.
    QCOMPARE(TrString("Setting", "%0 settings", {TrString("Setting", "Window")}).tr(),
             QString("Fenster settings"));
    // Texts without a context are never translated.
    QCOMPARE(TrString("", "Failed opening %0.", {"a.png"}).tr(), QString("Failed opening %0."));

    // The translator is a local object, so it is taken out before it goes out of scope; texts then
    // read as their source again.
    QCoreApplication::removeTranslator(&german);
    QCOMPARE(TrString("Setting", "Window").tr(), QString("Window"));
}

void TestTrString::isEmptyLooksAtSourceOnly()
{
    QVERIFY(TrString().isEmpty());
    // A context alone does not make a text.
    QVERIFY(TrString("ErrorMessage", "").isEmpty());
    QVERIFY(!TrString("", "text").isEmpty());
}

void TestTrString::travelsInVariants()
{
    const TrString text("Action", "Copy %0", {TrString("Action", "item")});
    const QVariant variant = text;
    QCOMPARE(variant.metaType(), QMetaType::fromType<TrString>());
    QCOMPARE(qvariant_cast<TrString>(variant), text);
    // A plain string is not converted into a TrString; the cast yields an empty one.
    QCOMPARE(qvariant_cast<TrString>(QVariant(QString("plain"))), TrString());

    const QVariantList list{text, QVariant(5)};
    QCOMPARE(qvariant_cast<TrString>(list.first()).tr(), QString("Copy item"));
}

void TestTrString::burstOfLanguageChangesCallsBackOnce()
{
    EventCounter watched;
    int calls = 0;
    new Translator(&watched, [&calls] { ++calls; });

    QEvent change(QEvent::LanguageChange);
    // sendEvent() delivers at once, so both events have arrived before the event loop turns.
    QCoreApplication::sendEvent(&watched, &change);
    QCoreApplication::sendEvent(&watched, &change);
    // The callback waits for the event loop; the events still reach the object.
    QCOMPARE(calls, 0);
    QCOMPARE(watched.languageChanges, 2);

    QCoreApplication::processEvents();
    QCOMPARE(calls, 1);

    // A later change must be reported again: the first callback does not use the helper up.
    QCoreApplication::sendEvent(&watched, &change);
    QCoreApplication::processEvents();
    QCOMPARE(calls, 2);

    QEvent other(QEvent::FontChange);
    QCoreApplication::sendEvent(&watched, &other);
    QCoreApplication::processEvents();
    QCOMPARE(calls, 2);
}

QTEST_GUILESS_MAIN(TestTrString)
#include "tst_trstring.moc"
