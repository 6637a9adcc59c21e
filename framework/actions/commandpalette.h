#pragma once

#include <QWidget>

// Will be the tool window that lists every action offered to the user,
// filtered by a search text, and triggers the chosen one.
//
// For now it stays hidden and says that it is not available.
class CommandPalette : public QWidget
{
    Q_OBJECT

public:
    explicit CommandPalette(QWidget* parent);

    void showPalette();
};
