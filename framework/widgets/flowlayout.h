#pragma once

#include <QLayout>
#include <QList>

// Places its items left to right and wraps to a new line like words in a
// paragraph; all items of a line get the line's height.
class FlowLayout : public QLayout
{
public:
    explicit FlowLayout(QWidget* parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    // A negative index, or one beyond the end, appends.
    void insertWidget(int index, QWidget* widget);
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;

    // Off: the size hint is the minimum size. On: the items laid out in one
    // row (horizontal) or one column (vertical).
    void setExpanding(bool on) { expanding = on; }
    void setDirection(Qt::Orientation orientation) { direction = orientation; }

    int doLayout(const QRect& rect, bool testOnly) const;

private:
    QList<QLayoutItem*> items;
    bool expanding = false;
    Qt::Orientation direction = Qt::Horizontal;
};
