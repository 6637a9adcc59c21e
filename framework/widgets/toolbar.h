#pragma once

#include "framework/widgets/overlaypanel.h"
#include "framework/widgets/toolbarbutton.h"

#include <QList>
#include <QPointer>

#include <functional>

class Action;
class FlowLayout;
class PopupWidget;
class QBoxLayout;
class ToolbarFrame;

// A floating bar of buttons placed against a tracked rectangle. Items that do
// not fit move into a "More" popup opened from a button at the end of the row.
class Toolbar : public OverlayPanel
{
    Q_OBJECT
    Q_PROPERTY(int xOffset MEMBER xOffset)
    Q_PROPERTY(int yOffset MEMBER yOffset)
    Q_PROPERTY(int buttonsMargin READ getButtonsMargin WRITE setButtonsMargin)
    Q_PROPERTY(int buttonsSpacing READ getButtonsSpacing WRITE setButtonsSpacing)
    Q_PROPERTY(int parentPadding MEMBER parentPadding)

public:
    enum FadeMode { None = 0, OnIdle = 1 };
    Q_ENUM(FadeMode)

    enum WidgetType { Button = 0, Separator = 1, Widget = 2 };

    struct WidgetData
    {
        int width = 0;
        QWidget* widget = nullptr;
        WidgetType type = Button;
        bool inOverflow = false;
    };

    Toolbar(QWidget* parent, QWidget* tracked = nullptr);
    ~Toolbar() override;

    ToolbarButton* addButton(Action* action);
    ToolbarButton* addButton(const QList<Action*>& actions, ToolbarButton::MultiActionType type);
    QWidget* addSeparator();
    void addWidget(QWidget* widget);
    void addWidget(QWidget* widget, WidgetType type);

    void setFadeMode(FadeMode mode);
    void setMaxVisibleButtons(int count);
    void setAlignment(Qt::Alignment alignment) { m_alignment = alignment; }
    void setShrinkDirection(Qt::LayoutDirection direction);
    void setName(const QString& name);
    Action* overflowAction() const { return moreAction; }

    // Most toolbars stay hidden until the user selects or edits something,
    // yet their widgets, styled and laid out, cost a good part of the start.
    // The row itself (frame, separator, More button and popup) is made with
    // the first item added, or by ensureContent(). A toolbar that registers
    // its actions at construction can hand the making of its buttons and
    // other widgets to a builder, run once: before the first show, or when
    // ensureContent() is called (by code that needs the widgets).
    void setContentBuilder(std::function<void()> builder);
    void ensureContent();
    bool isContentBuilt() const { return m_frame && !contentBuilder; }
    void setVisible(bool visible) override;

    QSize calcSize(bool limited) const;
    void updateMargins();

    int getButtonsMargin() const { return buttonsMargin; }
    void setButtonsMargin(int value);
    int getButtonsSpacing() const { return buttonsSpacing; }
    void setButtonsSpacing(int value);

    // The row's parts: null until the row is made.
    const QList<WidgetData>& items() const { return m_items; }
    PopupWidget* overflowPopup() const { return m_overflowPopup; }
    ToolbarButton* moreButton() const { return m_moreButton; }
    QWidget* separatorWidget() const { return m_separator; }
    ToolbarFrame* frame() const { return m_frame; }
    FlowLayout* overflowLayout() const { return m_overflowLayout; }
    QBoxLayout* frameLayout() const { return m_frameLayout; }

    virtual QRect parentBounds() const;
    virtual QRect trackBounds() const;
    // What the popups of the bar's buttons leave uncovered, in global
    // coordinates: the bar itself, and whatever the bar works on.
    virtual QRect keepClearArea() const;
    QRect reposition(const QRect& current) override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildFrame();
    void insertItem(QWidget* widget, WidgetType type);
    int insertionIndex() const;
    void refreshWidths();
    static int itemWidth(QWidget* widget);

    int xOffset = 0;
    int yOffset = 0;
    int buttonsMargin = 0;
    int buttonsSpacing = 0;
    int parentPadding = 10;

    QPointer<PopupWidget> m_overflowPopup;
    ToolbarFrame* m_frame = nullptr;
    QBoxLayout* m_frameLayout = nullptr;
    QWidget* m_separator = nullptr;
    ToolbarButton* m_moreButton = nullptr;
    Action* moreAction = nullptr;
    FlowLayout* m_overflowLayout = nullptr;
    QList<WidgetData> m_items;
    int maxVisibleButtons = -1;
    Qt::LayoutDirection shrinkDirection = Qt::RightToLeft;
    Qt::Alignment m_alignment;
    bool widthsRefreshQueued = false;
    std::function<void()> contentBuilder;
};
