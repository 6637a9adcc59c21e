#pragma once

#include "framework/core/trstring.h"
#include "framework/widgets/popupwidget.h"

#include <QList>
#include <QString>

class QFrame;
class QGridLayout;
class QLabel;
class QTabWidget;
class ToolbarButton;

// The popup that gathers the canvas's arranging actions: stacking order,
// arrangement, alignment, distribution and size normalisation in five tabs,
// one shown at a time, and the "Stack" action beside the tab buttons. It
// arranges nothing itself; every button triggers a canvas action found by
// name. Built once and kept, so the tab last shown is shown again.
class OrganizeMenu : public PopupWidget
{
    Q_OBJECT

public:
    explicit OrganizeMenu(QWidget* parent);

    void addTab(int firstRow, int index, const TrString& title, const QList<QString>& actionNames);

    QTabWidget* tabWidget() const { return tabs; }
    const QList<ToolbarButton*>& getTabButtons() const { return tabButtons; }
    QLabel* titleLabel() const { return title; }

private:
    void markTab(int index);

    QGridLayout* layout = nullptr;
    QFrame* content = nullptr;
    QTabWidget* tabs = nullptr;
    QLabel* title = nullptr;
    QList<ToolbarButton*> tabButtons;
    ToolbarButton* activeTabButton = nullptr;
};
