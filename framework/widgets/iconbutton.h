#pragma once

#include "framework/widgets/iconimage.h"

#include <QColor>
#include <QPushButton>
#include <QSize>
#include <QString>

// A flat push button that shows nothing but a recolourable icon: in the text
// colour at rest, in the hover colour while hovered, checked or focused. The
// style sheet sets the hover colour and the inset through properties.
class IconButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(int padding MEMBER padding)
    Q_PROPERTY(QColor hoverColor READ getHoverColor WRITE setHoverColor)

public:
    explicit IconButton(const QString& iconPath, QWidget* parent = nullptr);

    void setIconPath(const QString& path);
    QString getIconPath() const { return icon.getIconPath(); }
    void setIconPartColor(int part, const QColor& color);

    QColor getHoverColor() const { return hoverColor; }
    void setHoverColor(const QColor& color) { hoverColor = color; }

    bool getForceSquare() const { return forceSquare; }
    void setForceSquare(bool force);

    int getPadding() const { return padding; }
    // The colour the icon is painted in now.
    QColor currentIconColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // The icon with its part colours, for subclasses that paint it themselves.
    const IconImage& iconImage() const { return icon; }

private:
    int padding = 0;
    IconImage icon;
    QSize iconSize = QSize(-1, -1);
    QColor hoverColor;
    bool forceSquare = true;
};
