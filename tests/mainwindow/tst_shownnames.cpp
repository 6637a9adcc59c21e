// Names, paths and texts that come from files are shown as they are written:
// a label or tool tip that took them for HTML would read whatever picture an
// <img> names, and hang for good on a FIFO.

#include "testutil_mainwindow.h"

#include "app/saveload/relinktabledelegate.h"
#include "app/saveload/saveloadhandler.h"
#include "framework/core/error.h"
#include "framework/frames/baseframe.h"
#include "framework/widgets/tooltip.h"
#include "framework/widgets/truncatedlabel.h"

#include <QImage>
#include <QLabel>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Opens the FIFO for writing whenever a reader waits on it, so that a reader
// that should never have come is let go, and remembers that one came.
class FifoWatchdog
{
public:
    // The thread keeps its own copy of the path, so the caller's byte array may go at once; the
    // flags are reached through this, which is why the object must outlive the thread.
    explicit FifoWatchdog(const QByteArray& path)
        : thread([this, path] {
            while (!done) {
                // A non-blocking open for writing fails on a FIFO that nobody has open for
                // reading, so a valid descriptor means that a reader is there. The open also
                // releases a reader blocked in its own open, and the close that follows gives it
                // end of file.
                const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    opened = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        })
    {
    }
    ~FifoWatchdog()
    {
        // The flag has to be set before the join, or the loop would run on and the join would
        // never return.
        done = true;
        thread.join();
    }
    bool wasOpened() const { return opened; }

private:
    std::atomic<bool> done{false};
    std::atomic<bool> opened{false};
    // Declared last, so that both flags are initialised before the constructor starts the thread
    // that uses them.
    std::thread thread;
};

// The tool-tip window the tool-tip handler would show the text in.
QLabel* tipLabel(QWidget* holder, const QString& text)
{
    auto* tip = new ToolTip(holder, QString());
    tip->setWrap(false);
    tip->setText(text);
    return tip->label();
}
} // namespace

class TestShownNames : public QObject
{
    Q_OBJECT

    // Shows the data where a user would see it and gives the label that
    // shows it; the holder owns whatever it makes.
    using Show = std::function<QLabel*(TestShownNames* test, QWidget* holder, const QString& data)>;

private slots:
    void initTestCase();
    void cleanup();

    void dataIsNeverMarkup_data();
    void dataIsNeverMarkup();

private:
    // Starts a window of its own for the data. The label belongs to that window, not to the
    // holder, so it stays valid until cleanup() resets the fixture.
    QLabel* titleLabel(const QString& data);

    QTemporaryDir dir;
    QString picture;
    QString fifo;
    std::unique_ptr<MainWindowFixture> fixture;
};

void TestShownNames::initTestCase()
{
    QVERIFY(dir.isValid());
    picture = dir.filePath(QStringLiteral("tall.png"));
    // At 400 pixels the picture is far taller than two lines of text, so a label that showed it
    // would give itself away by its size hint.
    QImage tall(16, 400, QImage::Format_RGB32);
    tall.fill(Qt::red);
    QVERIFY(tall.save(picture));
    fifo = dir.filePath(QStringLiteral("fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
}

void TestShownNames::cleanup()
{
    fixture.reset();
}

QLabel* TestShownNames::titleLabel(const QString& data)
{
    fixture = std::make_unique<MainWindowFixture>();
    MainWindow* window = fixture->start();
    if (!window)
        return nullptr;
    SaveLoadHandler* saveLoad = window->getSaveLoadHandler();
    saveLoad->clear();
    // A file name holds no "/": the URL writes it as %2F.
    QString name = data;
    name.replace(QLatin1Char('/'), QStringLiteral("%2F"));
    saveLoad->setSavePath(dir.filePath(name + QStringLiteral(".mrb")));
    return window->getFrame()->titleLabel();
}

void TestShownNames::dataIsNeverMarkup_data()
{
    QTest::addColumn<Show>("show");
    QTest::addColumn<bool>("useFifo");

    const QList<QPair<const char*, Show>> places = {
        {"window title",
         [](TestShownNames* test, QWidget*, const QString& data) { return test->titleLabel(data); }},
        {"window title's tool tip",
         [](TestShownNames* test, QWidget* holder, const QString& data) {
             QLabel* title = test->titleLabel(data);
             // A window that did not start gives no label; the null is passed on and fails the
             // check in the test itself.
             return title ? tipLabel(holder, title->toolTip()) : nullptr;
         }},
        {"truncated label",
         [](TestShownNames*, QWidget* holder, const QString& data) {
             auto* label = new TruncatedLabel(QString(), holder);
             label->setText(data);
             return label->shortLabel();
         }},
        {"truncated label's tool tip",
         [](TestShownNames*, QWidget* holder, const QString& data) {
             auto* label = new TruncatedLabel(QString(), holder);
             // A width of 20 is far too narrow for the markup, so the label has to shorten what it
             // shows.
             label->setProperty("maxWidth", 20);
             label->setText(data);
             return tipLabel(holder, label->toolTip());
         }},
        {"relink path's tool tip",
         [](TestShownNames*, QWidget* holder, const QString& data) {
             auto* model = new QStandardItemModel(holder);
             auto* path = new QStandardItem(data);
             path->setData(data, Qt::ToolTipRole);
             // The path sits in column 1 behind an empty item, hence index(0, 1) below; the
             // failure case further down uses column 0.
             model->appendRow({new QStandardItem(), path});
             RelinkTableDelegate delegate(nullptr);
             return tipLabel(holder, delegate.toolTip(model->index(0, 1)));
         }},
        {"relink failure's tool tip",
         [](TestShownNames*, QWidget* holder, const QString& data) {
             auto* model = new QStandardItemModel(holder);
             auto* state = new QStandardItem();
             state->setData(int(Error::Failure), RelinkTableDelegate::StateRole);
             state->setData(data, Qt::ToolTipRole);
             model->appendRow(state);
             RelinkTableDelegate delegate(nullptr);
             return tipLabel(holder, delegate.toolTip(model->index(0, 0)));
         }},
    };
    // Each place is tried with both targets, so the six places make twelve rows.
    for (const auto& [place, show] : places) {
        QTest::addRow("%s, picture", place) << show << false;
        QTest::addRow("%s, FIFO", place) << show << true;
    }
}

void TestShownNames::dataIsNeverMarkup()
{
    QFETCH(Show, show);
    QFETCH(bool, useFifo);

    const QString target = useFifo ? fifo : picture;
    const QString data = QStringLiteral("<img src=\"%1\">").arg(QUrl::fromLocalFile(target).toString());

    QWidget holder;
    QLabel* label = nullptr;
    QSize hint;
    bool opened = false;
    {
        // The watchdog runs in the picture rows too. Its scope ends before the checks on the
        // result, so the thread is joined by then, also when the label is missing and the test
        // returns early.
        FifoWatchdog watchdog(QFile::encodeName(fifo));
        label = show(this, &holder, data);
        QVERIFY(label);
        hint = label->sizeHint();
        // Grabbing paints the label without showing it, so a picture that is loaded only on
        // painting would be caught as well.
        label->grab();
        opened = watchdog.wasOpened();
    }
    QVERIFY2(!opened, "the FIFO a name pointed at was opened");
    // With a line height of 16 the limit is 32, which one line of text stays below and the picture
    // of 400 exceeds.
    QVERIFY2(hint.height() < 2 * label->fontMetrics().height(), "the picture a name pointed at was shown");
    // The words looked for hold no slash and no angle bracket, so they are found whether the label
    // keeps the text raw, escaped or with the %2F of a file name.
    QVERIFY(label->text().contains(QStringLiteral("img src")));
}

QTEST_MAIN(TestShownNames)
#include "tst_shownnames.moc"
