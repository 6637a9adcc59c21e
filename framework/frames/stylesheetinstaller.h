#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

class QWidget;

// Installs the application's style sheet. Qt sends every existing widget a
// StyleChange when the sheet changes; a widget not yet polished answers it
// by computing its style rules (a frame its border width, a label its
// size), only to have those rules thrown away and computed again when it is
// polished. At start-up most widgets are in that state: the pages of the
// settings window and the canvas's tool bars exist long before they first
// show, and the sheet, which follows the theme colours' settings, can only
// come once those are read. Such a widget hears of the change right after
// its first polish instead (told by the ChildPolished its parent gets),
// when the rules it needs are computed and kept anyway; polished widgets
// hear of it at once, as Qt does it.
class StyleSheetInstaller : public QObject
{
    Q_OBJECT

public:
    // Replaces the application's style sheet; nothing happens when the
    // sheet is the one installed.
    static void install(const QString& styleSheet);

    // The widgets whose StyleChange still waits for their first polish.
    static int deferredCount();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit StyleSheetInstaller(QObject* parent);
    static StyleSheetInstaller* instance();
    void setStyleSheet(const QString& styleSheet);

    void defer(QWidget* widget);
    void watchParent(QObject* parent);
    void unwatchParent(QObject* parent);
    void release(QWidget* widget);

    bool installing = false;
    QSet<QObject*> deferred;
    // The parents told of a deferred child's polish, with the number of
    // their children that wait.
    QHash<QObject*, int> parents;
};
