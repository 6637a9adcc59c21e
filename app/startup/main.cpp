#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Brightmoss"));
    QApplication::setApplicationName(QStringLiteral("Mirabo"));
    QApplication::setApplicationVersion(QStringLiteral("2.0.3"));
    QWidget window;
    window.setWindowTitle(QStringLiteral("Mirabo"));
    window.resize(800, 600);
    window.show();
    return app.exec();
}
