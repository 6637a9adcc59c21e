#pragma once

#include <QColor>
#include <QImage>
#include <QMenu>

class QStyleOptionMenuItem;

// The framework's menu: painted to follow the theme, with the binding of each
// framework action right-aligned in a column as wide as the widest binding.
// The application style sizes its items from the properties below, read by
// name, and from getReservedShortcutWidth().
class ContextMenu : public QMenu
{
    Q_OBJECT
    Q_PROPERTY(QImage checkIcon MEMBER checkIcon)
    Q_PROPERTY(QColor hoverColor MEMBER hoverColor)
    Q_PROPERTY(QColor hoverBackgroundColor MEMBER hoverBackgroundColor)
    Q_PROPERTY(int itemHMargin MEMBER itemHMargin)
    Q_PROPERTY(int itemCheckExtraSpace MEMBER itemCheckExtraSpace)
    Q_PROPERTY(int itemCheckPadding MEMBER itemCheckPadding)
    Q_PROPERTY(int itemVMargin MEMBER itemVMargin)
    Q_PROPERTY(int separatorHMargin MEMBER separatorHMargin)
    Q_PROPERTY(int separatorHeight MEMBER separatorHeight)
    Q_PROPERTY(int borderRadius MEMBER borderRadius)

public:
    explicit ContextMenu(QWidget* parent = nullptr);

    Q_INVOKABLE int getReservedShortcutWidth() const { return reservedShortcutWidth; }

    // The text shown in the shortcut column for an action, empty for none.
    static QString shortcutText(QAction* action, bool frameworkOnly);

protected:
    void paintEvent(QPaintEvent* event) override;
    void actionEvent(QActionEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    void paintItem(QStyleOptionMenuItem* option, QPainter* painter, QAction* action, bool hasCheckable);

private:
    QImage checkIcon;
    QColor hoverColor = QColor(255, 0, 0);
    QColor hoverBackgroundColor = QColor(255, 0, 0);
    int itemHMargin = 15;
    int itemCheckExtraSpace = 10;
    int itemCheckPadding = 5;
    int itemVMargin = 6;
    int separatorHMargin = 10;
    int separatorHeight = 13;
    int borderRadius = 0;
    int reservedShortcutWidth = 0;
};
