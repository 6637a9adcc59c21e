#pragma once

#include "framework/widgets/lineedit.h"

// The address field of a note's link editor: wide enough for a web address
// or a path without scrolling.
class LinkLineEdit : public LineEdit
{
    Q_OBJECT

public:
    explicit LinkLineEdit(QWidget* parent = nullptr);

    QSize sizeHint() const override;
};
