// The last two blocks of application settings: the transform gizmo, gestures,
// history and window handling; performance, appearance, slideshow, copying
// and remembered state.

#include "mainwindow.h"

#include "app/startup/application.h"
#include "app/view/emptyscenewidget.h"
#include "app/view/graphicsview.h"
#include "app/scene/graphicsscene.h"
#include "framework/core/setting.h"
#include "framework/core/trstring.h"
#include "framework/frames/mainframe.h"

#include <QSize>

namespace {

QVariant settingText(const char* source)
{
    return QVariant::fromValue(TrString(QStringLiteral("Setting"), QString::fromUtf8(source)));
}

} // namespace

void MainWindow::setupWindowSettings()
{
    const QString group = frame.getSettingsGroup();
    const auto create = [&group](const char* name, const QVariant& defaultValue, QHash<QString, QVariant> metadata) {
        return Setting::create(QString::fromUtf8(name), defaultValue, Setting::UserOption, Setting::NotSensitive, group,
                               std::move(metadata));
    };
    activateSelectedImages = Setting::createAndConnect(
        QStringLiteral("ActivateSelectedImages"), true, Setting::UserOption, Setting::NotSensitive,
        [this](const QVariant&, const QVariant& value) { view->setActivateSelectedImages(value.toBool()); }, this,
        group,
        {{QStringLiteral("label"), settingText("Bring selected images to front")},
         {QStringLiteral("description"),
          settingText("Set whether selecting an image should re-arrange the layer order of the images.")}});
    alignmentPadding = Setting::createAndConnect(
        QStringLiteral("Alignment Padding"), 10, Setting::UserOption, Setting::NotSensitive,
        [this](const QVariant&, const QVariant& value) { view->setAlignmentPadding(value.toInt()); }, this, group,
        {{QStringLiteral("label"), settingText("Alignment padding")},
         {QStringLiteral("description"),
          settingText("Set the spacing between aligned items when organizing images, in pixels.")},
         {QStringLiteral("min"), 0},
         {QStringLiteral("max"), 999},
         {QStringLiteral("suffix"), settingText("px")}});
}

void MainWindow::setupPerformanceSettings()
{
    const QString group = frame.getSettingsGroup();
    const auto create = [&group](const char* name, const QVariant& defaultValue, QHash<QString, QVariant> metadata) {
        return Setting::create(QString::fromUtf8(name), defaultValue, Setting::UserOption, Setting::NotSensitive, group,
                               std::move(metadata));
    };
    disableMouseTransparencyOnActivate = create(
        "DisableMouseTransparencyOnActivate", true,
        {{QStringLiteral("label"), settingText("Disable mouse transparency on activate")},
         {QStringLiteral("description"),
          settingText("Automatically disable mouse transparency when the Mirabo window is activated.")}});
    // What a copy puts on the clipboard; read at each copy.
    copyAsImage = create("CopyAsImage", true, {});
    copyMaxSize = create("CopyMaxSize", QSize(10000, 10000), {});
    copyBackground = create("CopyBackground", QVariant::fromValue(BackgroundIfMultiselect), {});
    copyBorders = create("CopyBorders", false, {});
    copyIncludeChildren = create("CopyIncludeChildren", false, {});
    showEmptyScenePlaceholder = Setting::createAndConnect(
        QStringLiteral("ShowEmptyScenePlaceholder"), true, Setting::UserOption, Setting::NotSensitive,
        [this](const QVariant&, const QVariant& value) {
            if (emptySceneWidget)
                emptySceneWidget->setVisible(value.toBool() && scene->isCleared());
        },
        this, group, {}, Setting::NotifyIfDefault);    hierarchySize = Setting::create(QStringLiteral("HierarchySize"), QVariant(), Setting::Internal,
                                    Setting::NotSensitive, group, {});
    showFullPathInTitlebar = create("ShowFullPathInTitlebar", false, {});
}
