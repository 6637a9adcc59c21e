// The reference for bench_startup: a plain widgets program that shows a main
// window with a menu bar and a central widget, and quits once the window has
// been painted.

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>
#include <QWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("&Quit"), &app, &QApplication::quit);
    window.setCentralWidget(new QLabel(QStringLiteral("Minimal")));
    window.resize(800, 600);
    // The first paint once the window is exposed is flushed to the screen
    // right after; quitting is posted behind that.
    struct QuitAfterFirstFrame : QObject
    {
        QMainWindow* window = nullptr;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && window->windowHandle() && window->windowHandle()->isExposed())
                QTimer::singleShot(0, qApp, &QApplication::quit);
            return QObject::eventFilter(watched, event);
        }
    } quitter;
    quitter.window = &window;
    window.installEventFilter(&quitter);
    window.show();
    return app.exec();
}
