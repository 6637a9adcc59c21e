#pragma once

#include "framework/frames/toolwindow.h"

#include <QPointF>
#include <QRectF>
#include <QString>

class GraphicsItem;
class IconButton;
class QBoxLayout;
class QFrame;
class QLabel;
class TruncatedLabel;

// The floating window of the coordinate-pick tool: the item under the
// pointer (kind, name, source, origin, size) and the marked area counted in
// the item's own pixel grid, with copy buttons for the texts.
class CoordinatePickerDialog : public ToolWindow
{
    Q_OBJECT

public:
    explicit CoordinatePickerDialog(QWidget* parent);

    // point: the scene position where the drag began; area: the marked scene
    // rectangle, snapped in place to whole pixels of the item.
    void setCoordinate(const GraphicsItem* item, const QPointF& point, QRectF& area);

    // What the window shows, for the view's tests and the copy buttons.
    QString getName() const { return name; }
    QString getSource() const { return source; }
    QString getOrigin() const { return origin; }
    QFrame* getInfoFrame() const { return infoFrame; }
    QFrame* getSourceFrame() const { return sourceFrame; }
    QLabel* getTypeLabel() const { return typeLabel; }
    TruncatedLabel* getSourceLabel() const { return sourceLabel; }
    TruncatedLabel* getOriginLabel() const { return originLabel; }
    QLabel* getSizeLabel() const { return sizeLabel; }
    IconButton* getCopyNameButton() const { return copyNameButton; }
    IconButton* getCopySourceButton() const { return copySourceButton; }
    IconButton* getCopyOriginButton() const { return copyOriginButton; }
    // Start x, start y, end x, end y.
    QList<QLabel*> getCoordinateLabels() const { return {startXLabel, startYLabel, endXLabel, endYLabel}; }
    QLabel* getAreaSizeLabel() const { return areaSizeLabel; }

signals:
    void hidden();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QBoxLayout* createRow(QLabel*& title, QWidget* value);
    IconButton* createCopyButton(QBoxLayout* row, const QString* text);
    QBoxLayout* createCoordinateRow(QLabel*& title, QLabel*& xValue, QLabel*& yValue);
    void retranslate();

    QFrame* infoFrame = nullptr;
    QLabel* typeLabel = nullptr;
    TruncatedLabel* nameLabel = nullptr;
    IconButton* copyNameButton = nullptr;
    QString name;
    QFrame* sourceFrame = nullptr;
    TruncatedLabel* sourceLabel = nullptr;
    IconButton* copySourceButton = nullptr;
    QString source;
    TruncatedLabel* originLabel = nullptr;
    IconButton* copyOriginButton = nullptr;
    QString origin;
    QLabel* sizeLabel = nullptr;
    QLabel* startXLabel = nullptr;
    QLabel* startYLabel = nullptr;
    QLabel* endXLabel = nullptr;
    QLabel* endYLabel = nullptr;
    QLabel* areaSizeLabel = nullptr;

    // Titles, kept for the texts after a language change.
    QLabel* nameTitle = nullptr;
    QLabel* sourceTitle = nullptr;
    QLabel* originTitle = nullptr;
    QLabel* sizeTitle = nullptr;
    QLabel* areaTitle = nullptr;
    QLabel* startTitle = nullptr;
    QLabel* endTitle = nullptr;
    QLabel* areaSizeTitle = nullptr;
    QList<QLabel*> axisLabels;
};
