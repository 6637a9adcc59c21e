#pragma once

#include <QString>
#include <QVector>

// One style-sheet template: Qt style-sheet text in which "%" and a colour id,
// optionally followed by one modifier word (" lighter", " darker",
// " inverted", " highlight", " lowlight"), stand for a theme colour, and
// "%99" for the window corner radius.
//
// The template is parsed once, when it is added, into fragments of literal
// text each followed by at most one reference, so that rebuilding the style
// sheet on every colour change is one walk over the fragments.
class StyleBase
{
public:
    enum Modifier : qint32 {
        None = 0,
        Lighter = 1,
        Darker = 2,
        Inverted = 3,
        Highlight = 4,
        Lowlight = 5,
    };

    // Literal text followed by at most one reference.
    struct Fragment
    {
        QString text;
        // -1 for no reference; 99 for the corner radius; else a colour id.
        qint32 colorId = -1;
        Modifier modifier = None;
    };

    // The id that stands for the window corner radius rather than a colour.
    static constexpr qint32 CornerRadiusId = 99;

    StyleBase() = default;
    explicit StyleBase(const QString& text)
        : base(text)
    {
    }

    // Replaces the fragments by a fresh parse of the text.
    void processBase();

    QString base;
    QVector<Fragment> fragments;
};
