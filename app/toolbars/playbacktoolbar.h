#pragma once

#include "app/scene/graphicsimageitem.h"
#include "app/store/playbacknotifierinterface.h"
#include "framework/actions/actioncondition.h"
#include "framework/widgets/popupwidget.h"
#include "framework/widgets/toolbar.h"

#include <QColor>
#include <QList>
#include <QListView>
#include <QPointer>
#include <QRectF>
#include <QStyledItemDelegate>

class Action;
class FramesModel;
class OverlayLayoutProvider;
class PlaybackToolbar;
class QScroller;

// The popup that holds the frame strip. While it is open the toolbar does
// not fade, so that the strip never loses its anchor.
class FramesPopupWidget : public PopupWidget
{
    Q_OBJECT

public:
    FramesPopupWidget(QWidget* parent, PlaybackToolbar* toolbar);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    PlaybackToolbar* toolbar;
};

// One row of frame thumbnails. A press never selects (it may start a
// kinetic scroll); a click selects on release; a drag out of the strip from
// the selected frame carries that frame at full size.
class FramesListView : public QListView
{
    Q_OBJECT

public:
    explicit FramesListView(QWidget* parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

    // Set while playback, not the user, moves the selection.
    bool playbackSelecting = false;
    // From a press on the selected frame to the release.
    bool dragArmed = false;
    // From a playback-driven selection change to the next press.
    bool dragCancelled = false;

    // The row drawn selected into a pixmap of the part that is visible;
    // rect receives that part in viewport coordinates.
    QPixmap renderToPixmap(const QModelIndex& index, QRect* rect) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    QSize viewportSizeHint() const override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    QScroller* scroller = nullptr;
    QPoint pressPos;
};

// Paints a thumbnail with rounded corners, its frame number in a corner,
// and an outline when it is selected or under the pointer.
class FramesDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    FramesDelegate(QObject* parent, PlaybackToolbar* toolbar);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    PlaybackToolbar* toolbar;
};

// The toolbar over selected animated images: play and pause, a frame back
// or forward, eight speeds, and a strip of every frame of the first image.
// It works through the images' playback interface only and reports every
// change it makes, so that the scene state can keep it; nothing here is an
// undo step.
class PlaybackToolbar : public Toolbar, public PlaybackNotifierInterface
{
    Q_OBJECT
    Q_PROPERTY(QColor frameHoverColor MEMBER frameHoverColor)
    Q_PROPERTY(QColor frameSelectedColor MEMBER frameSelectedColor)
    Q_PROPERTY(int framePadding MEMBER framePadding)
    Q_PROPERTY(int frameCornerRadius MEMBER frameCornerRadius)

public:
    static const QList<double> Speeds;

    // playbackCondition: a selection that supports playback;
    // framesCondition: one item selected, for the frame strip.
    PlaybackToolbar(QWidget* parent, OverlayLayoutProvider* layoutProvider, const ActionCondition& playbackCondition,
                    const ActionCondition& framesCondition);
    ~PlaybackToolbar() override;

    void show(const QList<GraphicsImageItem*>& images);
    void hide();
    const QList<GraphicsImageItem*>& getImages() const { return playbackItems; }

    // The images' rectangle in the canvas view's coordinates.
    void setTrackRect(const QRectF& rect);
    QRectF getTrackRect() const { return trackRect; }
    QRect trackBounds() const override;
    QRect parentBounds() const override;
    QRect reposition(const QRect& rect) override;

    QMetaObject::Connection
    connectPlaybackUpdated(QObject* context, std::function<void(QList<GraphicsImageItem*>)> handler) override;

    QColor getFrameHoverColor() const { return frameHoverColor; }
    QColor getFrameSelectedColor() const { return frameSelectedColor; }
    int getFramePadding() const { return framePadding; }
    int getFrameCornerRadius() const { return frameCornerRadius; }

    // The delay of a frame in seconds, as the strip shows it: at most four
    // decimals, trailing zeros dropped.
    static QString delayText(int milliseconds);

    const QList<Action*>& getSpeedActions() const { return speedActions; }
    Action* getPlayPauseAction() const { return playPauseAction; }
    Action* getFramesAction() const { return framesAction; }
    Action* getCopyAction() const { return copyAction; }
    Action* getStepForwardAction() const { return stepForwardAction; }
    Action* getStepBackAction() const { return stepBackAction; }
    // The frame strip: null until the toolbar's widgets are made.
    FramesPopupWidget* getFramesPopup() const { return framesPopup; }
    FramesListView* getFramesView() const { return framesView; }
    FramesModel* getFramesModel() const { return framesModel; }

    void togglePlayback();
    void stepPlayback(bool forward);
    void setSpeed(double speed);
    void toggleFrames();
    void copyFrame();

signals:
    void playbackUpdated(QList<GraphicsImageItem*> changedItems);

private:
    // The button row, made at the first show.
    void createFramesStrip();
    void createButtons();
    void unbind();
    void updateIcon();
    void updateSpeedChecks();
    void followFrame(int frame);
    void chooseFrame(const QItemSelection& selected);
    void selectFrameRow(int row);

    QColor frameHoverColor;
    QColor frameSelectedColor;
    int framePadding = 2;
    int frameCornerRadius = 4;

    QRectF trackRect;
    QList<GraphicsImageItem*> playbackItems;
    QList<QMetaObject::Connection> bindings;
    QList<Action*> speedActions;
    Action* playPauseAction = nullptr;
    Action* framesAction = nullptr;
    Action* stepForwardAction = nullptr;
    Action* stepBackAction = nullptr;
    Action* copyAction = nullptr;
    QPointer<FramesPopupWidget> framesPopup;
    FramesListView* framesView = nullptr;
    FramesModel* framesModel = nullptr;
    ToolbarButton* framesButton = nullptr;
    OverlayLayoutProvider* layoutProvider;
};
