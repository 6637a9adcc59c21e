#include "framework/customize/language.h"

#include "framework/core/trstring.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QEvent>
#include <QFileInfo>

void scanTranslations(const QString& folder, bool external, LanguageTable& languages, LanguageOptions& options)
{
    // A missing folder yields nothing.
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        if (file.isDir() || file.suffix() != QLatin1String("qm"))
            continue;

        const QString baseName = file.baseName();
        QString key = baseName;
        for (int counter = 1; languages.contains(key); ++counter)
            key = QStringLiteral("%1 - %2").arg(baseName).arg(counter);

        QString displayName = baseName;
        if (!displayName.isEmpty())
            displayName[0] = displayName.at(0).toUpper();

        languages.insert(key, LangInfo{file.absoluteFilePath(), displayName, external});
        // An empty context leaves the label as it is in every language.
        options.append({key, QVariant::fromValue(TrString(QString(), displayName))});
    }
}

QVariantList languageOptionsMetadata(const LanguageOptions& options)
{
    QVariantList list;
    for (const auto& [key, label] : options)
        list.append(QVariant(QVariantList{key, label}));
    return list;
}

bool LanguageInitBlocker::eventFilter(QObject* watched, QEvent* event)
{
    // Only what reaches the application object itself: an application-wide
    // filter also sees the events sent to single widgets, which are none of
    // its business.
    if (event->type() != QEvent::LanguageChange || watched != QCoreApplication::instance())
        return QObject::eventFilter(watched, event);
    QCoreApplication::instance()->removeEventFilter(this);
    deleteLater();
    return true;
}
