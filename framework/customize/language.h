#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariant>

// One translation file the program can offer.
struct LangInfo
{
    // A resource path such as ":/translations/english.qm" for a built-in file.
    QString filePath;
    // The base name with its first letter in capitals.
    QString displayName;
    // Files beside the program (in "lang/") are watched for changes.
    bool external = false;
};

// Language key to file, and the (key, label) pairs a combo box offers, in
// the order the files were found.
using LanguageTable = QMap<QString, LangInfo>;
using LanguageOptions = QList<QPair<QString, QVariant>>;

// Adds every "*.qm" file below folder (subfolders included; the suffix is
// compared case-sensitively) to the tables. A key is the file's base name,
// made unique with " - 1", " - 2"... when an earlier file took it.
void scanTranslations(const QString& folder, bool external, LanguageTable& languages, LanguageOptions& options);

// The options as the "options" metadata of a combo-box setting: a list of
// (key, label) pairs, the labels shown untranslated.
QVariantList languageOptionsMetadata(const LanguageOptions& options);

// Installing the start-up language makes Qt send a language change through
// the whole application, although nothing was built in another language yet.
// Installed on the application before that, this swallows exactly the first
// language change sent to the application and then removes itself. (The
// built-in English holds no messages, and Qt sends nothing for it: then the
// first change the user makes is the one swallowed, and the translation
// installed right after it sends another.)
class LanguageInitBlocker : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
