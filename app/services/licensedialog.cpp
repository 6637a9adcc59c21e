#include "app/services/licensedialog.h"

#include "app/services/licensetabcontent.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QMap>

LicenseDialog::LicenseDialog(QWidget* parent, const QString& root)
    : CustomizeWindow(parent, TrString(QStringLiteral("LicenseDialog"), QStringLiteral("Licenses")))
{
    setFilterVisible(false);
    setObjectName(QStringLiteral("licenseDialog"));

    // A QMap orders the components by UTF-16 code units: digits, then upper
    // case, then lower case.
    QMap<QString, QList<QString>> groups;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file(it.nextFileInfo());
        groups[QFileInfo(file.absolutePath()).fileName()].append(file.absoluteFilePath());
    }
    for (auto group = groups.begin(); group != groups.end(); ++group) {
        // The walk order of a folder depends on where it lies; by name it is
        // the same everywhere.
        std::sort(group->begin(), group->end());
        addTab(new LicenseTabContent(group.key(), group.value(), this), TrString(QString(), group.key()), QString());
    }
    resize(850, 550);
}
