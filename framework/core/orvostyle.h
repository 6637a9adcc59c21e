#pragma once

#include <QCommonStyle>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QString>

// The application's widget style: QCommonStyle with a fixed set of style
// hints, its own menu items, rubber bands, tree branches, item-view panels,
// drop indicators, arrows and check marks (as recoloured skin icons), sizes
// for the framework's context-menu items, and hover tracking for buttons.
// Everything else comes from QCommonStyle and the style sheet on top of it.
class OrvoStyle : public QCommonStyle
{
    Q_OBJECT

public:
    OrvoStyle();
    ~OrvoStyle() override;

    void polish(QWidget* widget) override;
    void unpolish(QWidget* widget) override;
    using QCommonStyle::polish;
    using QCommonStyle::unpolish;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                           const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;

private:
    // A skin icon drawn in any colour: the SVG is rendered once per size and
    // colour, its opaque parts painted over with the colour. Nothing is
    // loaded until the first draw.
    class SkinIcon
    {
    public:
        explicit SkinIcon(QString resourcePath);
        void draw(QPainter* painter, const QColor& color, const QRectF& rect) const;

    private:
        QString path;
        mutable QHash<QString, QImage> cache;
    };

    void drawMenuItem(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    void drawRubberBand(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    void drawBranch(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    void drawItemViewItemPanel(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    void drawItemViewRowPanel(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;

    SkinIcon arrowUp;
    SkinIcon arrowDown;
    SkinIcon arrowRight;
    SkinIcon arrowLeft;
    SkinIcon checkMark;
};
