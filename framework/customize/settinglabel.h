#pragma once

#include "framework/widgets/richtextlabel.h"

class Setting;

// The label of a settings row. All labels of a page share one column width,
// which the page sets as their minimum width; a Ctrl double-click restores
// the row's setting to its default.
class SettingLabel : public RichTextLabel
{
public:
    explicit SettingLabel(const QString& text = QString(), QWidget* parent = nullptr);
    ~SettingLabel() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Null for a row that is bound to nothing: there is nothing to restore.
    Setting* setting = nullptr;
    // False when the row shows no default; it then offers no restore either.
    bool hasDefault = true;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
