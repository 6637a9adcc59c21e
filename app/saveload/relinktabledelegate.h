#pragma once

#include "framework/widgets/itemviewdelegate.h"

#include <QColor>

class QSvgRenderer;

// Draws the relink dialog's table: a state icon per image row, the path
// indented by its folder depth, and a Re-link button. The three state colours
// come from the dialog's style properties; an icon whose colour was never set
// is not drawn.
class RelinkTableDelegate : public ItemViewDelegate
{
    Q_OBJECT
    Q_PROPERTY(QColor failColor READ getFailColor WRITE setFailColor)
    Q_PROPERTY(QColor notFoundColor READ getNotFoundColor WRITE setNotFoundColor)
    Q_PROPERTY(QColor relinkedColor READ getRelinkedColor WRITE setRelinkedColor)

public:
    // Model roles beyond the base delegate's own.
    enum Role : int {
        DepthRole = 262, // int: folder depth of the row, indents the path
        StateRole = 263, // int: a RowState or an Error type
    };
    enum RowState : int {
        GroupRow = -2,  // no icon, no tooltip
        Relinking = -1, // a relink of the row runs
    };
    // The indentation of one folder level, in pixels.
    static constexpr int DepthIndent = 20;

    explicit RelinkTableDelegate(QObject* parent);

    QColor getFailColor() const { return failColor; }
    QColor getNotFoundColor() const { return notFoundColor; }
    QColor getRelinkedColor() const { return relinkedColor; }
    void setFailColor(const QColor& color);
    void setNotFoundColor(const QColor& color);
    void setRelinkedColor(const QColor& color);

    // The renderer drawn for a state; null when it draws nothing.
    QSvgRenderer* iconFor(int state) const;

    QString toolTip(const QModelIndex& index) override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // Loads the icon recoloured; the renderer is made on first use.
    void loadIcon(QSvgRenderer*& renderer, const QString& path, const QColor& color);

    QColor failColor;
    QColor notFoundColor;
    QColor relinkedColor;
    QSvgRenderer* failIcon = nullptr;
    QSvgRenderer* notFoundIcon = nullptr;
    QSvgRenderer* relinkedIcon = nullptr;
};
