#pragma once

#include "framework/widgets/iconbutton.h"

#include <QColor>
#include <QFlags>
#include <QLineEdit>

// The round button at the right end of a line edit that clears it. Under the
// round icon it shows the line edit's own background.
class ClearButton : public IconButton
{
public:
    explicit ClearButton(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A line edit with a settable placeholder colour and, on request, a clear
// button that shows while there is text.
class LineEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(int clearButtonOverlap MEMBER clearButtonOverlap)
    Q_PROPERTY(QColor placeholderColor MEMBER placeholderColor)

public:
    // ElideWhenIdle: a text too long for the field (a path) shows its
    // folders' start and its whole file name while the field has no focus.
    enum Setting { ShowClearButton = 1, ElideWhenIdle = 2 };
    Q_DECLARE_FLAGS(Settings, Setting)

    explicit LineEdit(QWidget* parent = nullptr);
    LineEdit(Settings settings, QWidget* parent = nullptr);

    Settings getSettings() const { return settings; }
    ClearButton* getClearButton() const { return clearButton; }

    // Clears the text and keeps the focus in the field; subclasses clear more.
    virtual void clearPressed();
    // A square of the field's height at its right end; the text runs under
    // it by the overlap only while there is text.
    void positionClearButton();
    // The text as the field shows it now: elided while idle where asked.
    QString displayedText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRect textArea() const;

    int clearButtonOverlap = 6;
    QColor placeholderColor;
    Settings settings;
    ClearButton* clearButton = nullptr;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(LineEdit::Settings)
