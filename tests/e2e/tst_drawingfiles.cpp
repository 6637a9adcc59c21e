// A scene file holding a freehand drawing goes through the built program:
// opened and saved again, its strokes come back byte for byte, also from the
// autosave of a run that was killed.

#include "testutil_run.h"

#include "app/scene/graphicsdrawitem.h"
#include "app/store/sqlqueryutils.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>
#include <QtTest>

namespace {

// Runs the statement on the database file and gives the first column of the
// first row, or an empty value.
QVariant scalar(const QString& path, const QString& statement, const QList<QVariant>& values = {})
{
    QVariant result;
    const QString connection = QUuid::createUuid().toString();
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        database.setDatabaseName(path);
        if (database.open()) {
            QSqlQuery query(database);
            query.prepare(statement);
            for (int i = 0; i < values.size(); ++i)
                query.bindValue(i, values.at(i));
            if (query.exec() && query.next())
                result = query.value(0);
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return result;
}

QByteArray storedStrokes(const QString& path)
{
    return scalar(path, QStringLiteral("SELECT CAST(strokes AS BLOB) FROM items_drawings")).toByteArray();
}

} // namespace

class TestDrawingFiles : public QObject
{
    Q_OBJECT

private slots:
    void drawingSurvivesSaveAndCrash();
};

void TestDrawingFiles::drawingSurvivesSaveAndCrash()
{
    QVERIFY2(!ProgramRunner::programPath().isEmpty(), "the program is not built");
    ProgramRunner runner;
    QImage image(QSize(32, 24), QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    QVERIFY(runner.write(QStringLiteral("a.png"), png));
    ProgramRunner::Result run = runner.run(commandArguments({QStringLiteral("load;a.png"), QStringLiteral("save;first.mrb"), QStringLiteral("exit")}));
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));

    // The saved scene's database, given a drawing as another instance wrote
    // it, is opened as a scene file of its own.
    const QByteArray first = runner.read(QStringLiteral("first.mrb"));
    const QByteArray database = restoreSceneDatabase(first, readSceneFileHeader(first));
    QVERIFY(!database.isEmpty());
    QVERIFY(runner.write(QStringLiteral("drawn.mrb"), database));
    registerStoreMetaTypes();
    GraphicsDrawItem::Stroke stroke;
    stroke.color = QColor(20, 40, 60);
    stroke.width = 7;
    stroke.started = true;
    stroke.style = GraphicsDrawItem::Arrow;
    stroke.point = QPointF(1, 2);
    stroke.path.moveTo(1, 2);
    stroke.path.cubicTo(10, 2, 20, 12, 30, 40);
    const QString strokes = qvariantToString(QVariant::fromValue(QList<GraphicsDrawItem::Stroke>{stroke}));
    const QString drawn = runner.path(QStringLiteral("drawn.mrb"));
    scalar(drawn, QStringLiteral("INSERT INTO items(id, parent, name) VALUES(500, -1, 'sketch')"));
    scalar(drawn, QStringLiteral("INSERT INTO items_drawings(id, strokes) VALUES(500, ?)"), {strokes});
    const QByteArray expected = storedStrokes(drawn);
    QVERIFY(!expected.isEmpty());

    run = runner.run(commandArguments({QStringLiteral("load;drawn.mrb"), QStringLiteral("save;second.mrb"), QStringLiteral("exit")}));
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));
    const QByteArray second = runner.read(QStringLiteral("second.mrb"));
    QVERIFY(runner.write(QStringLiteral("second.db"), restoreSceneDatabase(second, readSceneFileHeader(second))));
    QCOMPARE(storedStrokes(runner.path(QStringLiteral("second.db"))), expected);

    // Killed after opening it: the autosave holds the drawing, and restoring
    // it brings the drawing back into the new run's store.
    std::unique_ptr<QProcess> crashed = runner.start(commandArguments({QStringLiteral("load;drawn.mrb")}));
    QVERIFY(crashed->waitForStarted());
    QString autoSave;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000 && autoSave.isEmpty()) {
        const QStringList found = autoSaveNames(runner);
        if (found.size() == 1 && storedStrokes(runner.tempRoot() + QLatin1Char('/') + found.first()) == expected)
            autoSave = runner.tempRoot() + QLatin1Char('/') + found.first();
        else
            QTest::qWait(100);
    }
    QVERIFY2(!autoSave.isEmpty(), qPrintable(QString::fromUtf8(crashed->readAll())));
    crashed->kill();
    QVERIFY(crashed->waitForFinished());

    std::unique_ptr<QProcess> restored = runner.start({QStringLiteral("--restore"), autoSave});
    QVERIFY(restored->waitForStarted());
    bool back = false;
    timer.restart();
    while (timer.elapsed() < 60000 && !back) {
        const QStringList found = autoSaveNames(runner);
        back = !QFile::exists(autoSave) && found.size() == 1
               && storedStrokes(runner.tempRoot() + QLatin1Char('/') + found.first()) == expected;
        if (!back)
            QTest::qWait(100);
    }
    restored->kill();
    restored->waitForFinished();
    QVERIFY2(back, qPrintable(QString::fromUtf8(restored->readAll())));
}

QTEST_MAIN(TestDrawingFiles)
#include "tst_drawingfiles.moc"
