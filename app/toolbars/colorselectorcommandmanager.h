#pragma once

#include <QColor>
#include <QObject>
#include <QRect>

#include <memory>

class ColorSelector;
class CommandHandler;
class Setting;
class TrString;
class QWidget;

// Lets an overlay toolbar colour its items through the colour dialog: every
// change in the dialog is previewed on the canvas (colorUpdated), and each
// finished choice becomes one command (colorCommitted). While the dialog is
// open a command about to run elsewhere commits the pending preview first,
// so the undo stack keeps the order the user saw.
class ColorSelectorCommandManager : public QObject
{
    Q_OBJECT

public:
    ColorSelectorCommandManager(QWidget* parent, CommandHandler& commandHandler);
    ~ColorSelectorCommandManager() override;

    // The colour of the toolbar's current targets, shown when the dialog opens.
    void setColor(const QColor& color);
    // Opens the dialog beside the anchor, or closes it when it is already open
    // with the same title.
    void showSelector(const TrString& title, QWidget* anchor);
    // The same, beside an area of the screen (global coordinates) and clear
    // of `alsoClear` where the screen has room.
    void showSelector(const TrString& title, QWidget* anchor, const QRect& area, const QRect& alsoClear);
    void commitColor();
    void saveRecentColor();
    void closeSelector();
    bool isVisible() const;

    // The dialog is made when first opened (or asked for here): most
    // toolbars never open theirs in a session.
    ColorSelector* getSelector() const;

signals:
    void colorUpdated(const QColor& color);
    void colorCommitted(const QColor& color);
    void selectorClosed();

private:
    void previewColor(const QColor& newColor);
    void finishSelection();

    CommandHandler& commandHandler;
    QWidget* dialogParent;
    mutable ColorSelector* selector = nullptr;
    // Holds the dialogs' shared key from the start, as the dialog would.
    std::unique_ptr<Setting> recentColors;
    QColor color;
    bool ignoreSelectorSignals = false;
    bool uncommittedChange = false;
    bool recentColorPending = false;
};
