/*
 * Free helper functions for the rest of the program: painting at small zoom, font size conversion,
 * the question before a large paste, shortcut hints and start-up mode queries. They keep no state
 * of their own. The mode queries read the two globals that the Application constructor sets from
 * the command line, so they answer false before that. The paste check and the shortcut hint come
 * in pairs, where one overload extracts a text and hands it to the other, which decides.
 */
#include "applicationutils.h"

#include "app/startup/application.h"
#include "framework/core/setting.h"

#include "framework/actions/action.h"
#include "framework/frames/confirmdialog.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLineF>
#include <QMimeData>
#include <QPainter>
#include <QSysInfo>
#include <QTextOption>

namespace {
constexpr int MaxPasteLengthWithoutQuestion = 10000;
constexpr double RoundingOffset = 0.49999999999999; // exact halves round down
} // namespace

QString getUserAgent()
{
    // The version is literal text here and again where Application creates its SettingsHandler, so
    // both need changing together. On a 64-bit build the string ends in "Linux64)".
    return QStringLiteral("Mirabo/2.0.3 (X11; Linux ") + QSysInfo::productVersion() + QStringLiteral("; ")
        + QSysInfo::productType() + QStringLiteral("; Linux") + QString::number(QSysInfo::WordSize) + QStringLiteral(")");
}

void paintTextOrLine(QPainter* painter, const QRectF& rect, const QString& text, const QTextOption& option,
                     double scale)
{
    if (scale > 0.7) {
        painter->drawText(rect, text, option);
        return;
    }
    // At a scale of 0.7 or less a line as wide as the text stands in for it. Centred text 60 wide
    // in a rectangle 100 wide starts 20 from the left edge.
    const QFontMetrics metrics(painter->font());
    const int textWidth = metrics.horizontalAdvance(text);
    double left = rect.left();
    if (option.alignment() & Qt::AlignHCenter)
        left += (rect.width() - textWidth) / 2.0;
    double y = rect.top() + metrics.height() / 2.0;
    if (option.alignment() & Qt::AlignVCenter)
        y += rect.height() / 2.0;
    painter->drawLine(QPointF(left, y), QPointF(left + textWidth, y));
}

double paintScaled(QPainter* painter, const QRectF& source, const QRectF& target)
{
    // The smaller ratio keeps the proportions: 200x100 into 100x100 gives 0.5. The source needs a
    // width and height other than zero.
    const double factor = qMin(target.width() / source.width(), target.height() / source.height());
    painter->setTransform(QTransform::fromScale(factor, factor), true);
    // Measuring a mapped unit line includes the scale the painter already had: 2 before and 0.5
    // here return 1. The painter stays scaled for the caller.
    return painter->transform().map(QLineF(0, 0, 1, 0)).length();
}

int pixelSizeToPointSize(int pixelSize)
{
    // 10 pixels are 7.5 points and become 7, while 11 are 8.25 and become 8.
    return int(pixelSize * 72.0 / 96.0 + RoundingOffset);
}

int pointSizeToPixelSize(int pointSize)
{
    return int(pointSize / 0.75 + RoundingOffset);
}

bool validatePaste(const QMimeData* mimeData, QWidget* parent, Setting* remember)
{
    const QString richText = QStringLiteral("application/x-qrichtext");
    QString text;
    // The richest format is measured first, so markup counts towards the length.
    if (mimeData->hasFormat(richText))
        text = QString::fromUtf8(mimeData->data(richText));
    else if (mimeData->hasHtml())
        text = mimeData->html();
    else
        text = mimeData->text();
    return validatePaste(text, parent, remember);
}

bool validatePaste(const QString& text, QWidget* parent, Setting* remember)
{
    // Exactly 10000 characters still pass unasked.
    if (text.size() <= MaxPasteLengthWithoutQuestion)
        return true;
    const QString question =
        QCoreApplication::translate("Paste", "You are about to paste %0 characters into a note. This might "
                                             "significantly slow down performance. Are you sure you want to continue?")
            .arg(text.size());
    ConfirmDialog dialog(parent, TrString(QStringLiteral("Paste"), QStringLiteral("Paste warning")),
                         {ConfirmButton(TrString(QStringLiteral("Paste"), QStringLiteral("Paste")), QDialog::Accepted,
                                        ConfirmButton::Dangerous),
                          ConfirmButton(TrString(QStringLiteral("Paste"), QStringLiteral("Cancel")), QDialog::Rejected,
                                        ConfirmButton::Normal)});
    return dialog.exec(question, remember, QDialog::Accepted) != QDialog::Rejected;
}

bool isTabletMode()
{
    return forceTabletMode;
}

bool isDevBuild()
{
    return forceDevMode;
}

QString shortcutInstructionStringFromText(const QString& shortcut, const QString& withShortcut,
                                          const QString& withoutShortcut)
{
    if (shortcut.isEmpty())
        return withoutShortcut;
    QStringList parts = shortcut.split(QStringLiteral("  +  "));
    QString result;
    if (parts.size() > 1)
        result = parts.takeFirst() + QStringLiteral(" + ");
    QStringList pieces = parts.first().split(QLatin1Char('+'));
    // "Ctrl++" splits into "Ctrl" and two empty pieces; the empty last one marks the plus key and
    // must be checked before empty pieces are removed.
    const bool plusKey = pieces.last().isEmpty();
    pieces.removeAll(QString());
    result += pieces.join(QStringLiteral(" + "));
    if (plusKey)
        result += QStringLiteral(" +");
    return withShortcut.arg(result);
}

QString shortcutInstructionString(Action* action, const QString& withShortcut, const QString& withoutShortcut)
{
    // A null action counts as one without a shortcut.
    return shortcutInstructionStringFromText(action ? action->getShortcutString() : QString(), withShortcut,
                                             withoutShortcut);
}

namespace PlatformUtils {
QFileDevice::Permissions getFileOwnershipAndPermissions(const QString& path)
{
    // The result holds permission flags alone, without owner or group.
    return QFileInfo(path).permissions();
}

QString setFileOwnershipAndPermissions(const QString& path, QFileDevice::Permissions permissions)
{
    QFile::setPermissions(path, permissions);
    return QString();
}

bool isDebuggerAttached()
{
    return false;
}
} // namespace PlatformUtils
