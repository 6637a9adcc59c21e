// The reference for bench_startup: a plain widgets program that shows a main
// window with a menu bar and a central widget, and quits once the window has
// been painted.

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("&Quit"), &app, &QApplication::quit);
    window.setCentralWidget(new QLabel(QStringLiteral("Minimal")));
    window.resize(800, 600);
    // The window paints and flushes itself on its first update request;
    // quitting is posted behind that.
    struct QuitAfterFirstFrame : QObject
    {
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::UpdateRequest)
                QTimer::singleShot(0, qApp, &QApplication::quit);
            return QObject::eventFilter(watched, event);
        }
    } quitter;
    window.installEventFilter(&quitter);
    window.show();
    return app.exec();
}
