#pragma once

#include <QFileDevice>
#include <QString>

class Action;
class QMimeData;
class QPainter;
class QRectF;
class QTextOption;
class QWidget;
class Setting;

// The HTTP user agent of the online services.
QString getUserAgent();

// Draws the text, or a line of its width where it would be too small to read.
void paintTextOrLine(QPainter* painter, const QRectF& rect, const QString& text, const QTextOption& option,
                     double scale);
// Scales the painter so that source fits into target; returns the size of one
// drawing unit in device pixels.
double paintScaled(QPainter* painter, const QRectF& source, const QRectF& target);

// Conversions on the nominal 96 pixels per inch; exact halves round down.
int pixelSizeToPointSize(int pixelSize);
int pointSizeToPixelSize(int pointSize);

// Asks before a very long text is pasted into a note. False: drop the paste.
bool validatePaste(const QMimeData* mimeData, QWidget* parent, Setting* remember);
bool validatePaste(const QString& text, QWidget* parent, Setting* remember);

bool isTabletMode();
bool isDevBuild();

// The sentence that tells which shortcut performs an action: withShortcut
// with %0 replaced by the readable shortcut, or withoutShortcut.
QString shortcutInstructionString(Action* action, const QString& withShortcut, const QString& withoutShortcut);
// The same for a shortcut text as Action::getShortcutString gives it.
QString shortcutInstructionStringFromText(const QString& shortcut, const QString& withShortcut,
                                          const QString& withoutShortcut);

namespace PlatformUtils {
QFileDevice::Permissions getFileOwnershipAndPermissions(const QString& path);
// Returns an error text, empty on success.
QString setFileOwnershipAndPermissions(const QString& path, QFileDevice::Permissions permissions);
bool isDebuggerAttached();
} // namespace PlatformUtils
