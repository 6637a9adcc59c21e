#pragma once

#include "framework/widgets/overlaypanel.h"
#include "framework/widgets/progressentry.h"

#include <QElapsedTimer>
#include <QFlags>
#include <QHash>
#include <QList>
#include <QPointer>

class IconButton;
class ProgressBar;
class QBoxLayout;
class QDialog;
class QFrame;
class QLabel;
class QSpacerItem;
class QTimer;

// The loading panel: one row per running task (bar, close button, an
// information line) under a title made of the tasks' labels. It sits in the
// lower part of its parent, and asks before cancelling a load that has been
// on screen for a while.
class ProgressWidget : public OverlayPanel
{
    Q_OBJECT
    Q_PROPERTY(float yRelPos READ getYRelPos WRITE setYRelPos)
    Q_PROPERTY(int maxWidth READ getMaxWidth WRITE setMaxWidth)

public:
    enum ProgressWidgetOption {
        StartHidden = 1,
        KeepVisibleOnCancel = 2,
    };
    Q_DECLARE_FLAGS(ProgressWidgetOptions, ProgressWidgetOption)

    struct ProgressEntryWidgets
    {
        QFrame* rowFrame = nullptr;
        ProgressBar* bar = nullptr;
        IconButton* closeButton = nullptr;
        QFrame* infoFrame = nullptr;
        QSpacerItem* infoSpacer = nullptr;
        QLabel* infoLabel = nullptr;
        QTimer* dotsTimer = nullptr;
        int numDots = 0;
        // The width of the information text without dots, which the text is
        // centred by.
        int infoTextWidth = 0;
    };

    ProgressWidget(QWidget* parent, QFlags<ProgressWidgetOption> options);

    ProgressEntry* addProgressEntry(ProgressEntry::ProgressEntryData data);
    void removeProgressEntry(ProgressEntry* entry);
    void cancel();

    const QList<ProgressEntry*>& getEntries() const { return entries; }
    ProgressEntryWidgets rowWidgets(ProgressEntry* entry) const { return rows.value(entry); }
    QLabel* titleLabel() const { return m_titleLabel; }
    // The cancel question while it is open, else null.
    QDialog* confirmDialog() const;

    float getYRelPos() const { return yRelPos; }
    void setYRelPos(float value);
    int getMaxWidth() const { return maxWidth; }
    void setMaxWidth(int value);

    QRect reposition(const QRect& current) override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateTitleLabel();
    void onValueChanged(ProgressEntry* entry, int value);
    void onRangeChanged(ProgressEntry* entry, int min, int max);
    void onInfoTextChanged(ProgressEntry* entry, const QString& text, int numLoadingDots);
    void tickLoadingDots(ProgressEntry* entry, int numLoadingDots);
    void updateInfoSpacer(ProgressEntryWidgets& row);
    bool confirmCancel();

    float yRelPos = 0.75f;
    int maxWidth = 364;
    QLabel* m_titleLabel = nullptr;
    QFrame* listFrame = nullptr;
    QBoxLayout* listLayout = nullptr;
    QPointer<QDialog> m_confirmDialog;
    QElapsedTimer shownTimer;
    QList<ProgressEntry*> entries;
    QHash<ProgressEntry*, ProgressEntryWidgets> rows;
    QFlags<ProgressWidgetOption> options;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ProgressWidget::ProgressWidgetOptions)
