#pragma once

#include "framework/core/logginghandler.h"
#include "framework/frames/baseframe.h"

#include <QString>
#include <QWidget>

class IconButton;
class PlatformHandler;
class QTextEdit;

// A window with the log records the program keeps in memory, coloured by
// level. While shown it follows new records; hidden, it lets go of them and
// empties itself, so that every showing starts from the records kept then.
// Its button saves the kept records to a text file.
class LogDialog : public QWidget
{
    Q_OBJECT
    // The style-sheet rules of the record classes "d", "i", "w" and "c".
    Q_PROPERTY(QString style READ getStyle WRITE setStyle)

public:
    LogDialog(QWidget* parent, LoggingHandler& logging, PlatformHandler& platform);
    ~LogDialog() override;

    // Fills the view from the kept records, follows new ones and shows the
    // window over the window of `opener` (the parent's when null), inside
    // its screen. A second call while shown reloads without following twice
    // and leaves the window where it is.
    void show(QWidget* opener = nullptr);
    void updateStyle();

    QString getStyle() const { return style; }
    void setStyle(const QString& text);

    QTextEdit* textView() const { return view; }
    IconButton* saveButton() const { return save; }

    // One record as the view shows it: its text, escaped, in the span of its
    // level's class.
    static QString formatMessage(const LoggingHandler::LogMessage& message);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setupUi();
    void appendMessage(const LoggingHandler::LogMessage& message);
    void saveLog();

    QString style;
    BaseFrame frame;
    LoggingHandler* logging;
    PlatformHandler* platform;
    QTextEdit* view = nullptr;
    IconButton* save = nullptr;
    // Bumped whenever the view is reloaded or emptied; a record queued for
    // an earlier filling is dropped.
    quint64 generation = 0;
};
