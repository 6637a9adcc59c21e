// The two export dialogs of ImageExporter: a settings page whose rows are
// bound to settings, inside a question with "Export" and "Cancel".

#include "app/loaders/imageexporter.h"

#include "app/loaders/loadscheduler.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/itemlistutils.h"
#include "app/startup/platformhandler.h"
#include "framework/core/setting.h"
#include "framework/customize/customizesettings.h"
#include "framework/frames/confirmdialog.h"
#include "framework/widgets/checkbox.h"
#include "framework/widgets/combobox.h"
#include "framework/widgets/lineedit.h"
#include "framework/widgets/spinbox.h"

#include <QBoxLayout>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cmath>
#include <memory>

namespace {

// This string is the stored value of the Format setting as well as what applyFormat compares with.
// The option list in exportImagesWithDialog spells it out again, so the two must stay equal.
const QString OriginalFormat = QStringLiteral("Original");

// Pairs the source text with the class name, the same context that tr() uses inside ImageExporter.
TrString exporterText(const char* text)
{
    return TrString(QStringLiteral("ImageExporter"), QString::fromUtf8(text));
}

TrString settingText(const char* text)
{
    return TrString(QStringLiteral("Setting"), QString::fromUtf8(text));
}

// Many desktops have no desktop folder at all; a proposal in a folder that
// does not exist would send the file dialog to the process's working folder.
QString desktopFolder()
{
    // If Qt has no location to offer, the empty path fails the folder test too and the home folder
    // is used.
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return QFileInfo(desktop).isDir() ? desktop : QDir::homePath();
}

// The dialogs' choices come back next time: their settings are declared
// anew at each opening and take the stored values by key.
std::unique_ptr<Setting> declare(const char* group, const char* name, const QVariant& defaultValue,
                                 Setting::Sensitivity sensitivity, QHash<QString, QVariant> metadata)
{
    // The group is what keeps equal names apart: both dialogs declare an "ExportPath", one holding
    // a file and the other a folder. The caller owns the result and has to keep it for as long as
    // the page's rows are bound to it.
    return Setting::create(QString::fromUtf8(name), defaultValue, Setting::Internal, sensitivity,
                           QString::fromUtf8(group), std::move(metadata));
}

QHash<QString, QVariant> describe(const char* label, const char* description = nullptr)
{
    // The "description" entry is left out entirely, rather than stored empty, when no description
    // is given.
    QHash<QString, QVariant> metadata{{QStringLiteral("label"), QVariant(settingText(label))}};
    if (description)
        metadata.insert(QStringLiteral("description"), QVariant(settingText(description)));
    return metadata;
}

// A stored path that is relative would land wherever the program happens to
// run; it counts as no path.
QString absolutePathOrEmpty(const QString& path)
{
    return QFileInfo(path).isRelative() ? QString() : path;
}

// The scene's own size, no side above the render limit and the other side
// then after the aspect ratio.
QSize defaultExportSize(const QRectF& bounds)
{
    // Rounding up gives a fractional edge a pixel of its own: 100.2 becomes 101. The lower bound
    // of 1 also covers empty bounds, so that callers can divide by either side.
    double width = std::max(1.0, std::ceil(bounds.width()));
    double height = std::max(1.0, std::ceil(bounds.height()));
    const double limit = ImageExporter::MaxRenderSize;
    if (width > limit || height > limit) {
        if (width >= height) {
            // The short side has to be computed before the long one is overwritten. Bounds of
            // 40000 x 10000 give 10000 * 20000 / 40000 = 5000, hence 20000 x 5000; at 50000 x 1
            // the height would round to 0 and is raised to 1.
            height = std::max(1.0, std::round(height * limit / width));
            width = limit;
        } else {
            width = std::max(1.0, std::round(width * limit / height));
            height = limit;
        }
    }
    return QSize(int(width), int(height));
}

} // namespace

// Proposes a path, runs the dialog, checks the path once more and then starts the render. The
// slots and lambdas refer to locals of this method, which works because exec returns only after
// the dialog has closed and the dialog, declared after those locals, is destroyed before them.
void ImageExporter::exportSceneWithDialog(QList<GraphicsItem*> items, const QString& sceneName, const TrString& title)
{
    if (scene.isCleared())
        return;

    const char* group = "ExportScene";
    const QString defaultPath = desktopFolder() + QStringLiteral("/Scene.png");
    auto pathSetting = declare(group, "ExportPath", defaultPath, Setting::Sensitive, describe("Save location"));
    auto background = declare(group, "Background", false, Setting::NotSensitive,
                              describe("Background", "Set whether to include the canvas background or only render "
                                                     "transparency where the exported images have transparency."));
    auto borders = declare(group, "Borders", false, Setting::NotSensitive,
                           describe("Borders", "Set whether to include image borders or not."));
    auto children = declare(group, "Children", true, Setting::NotSensitive,
                            describe("Children", "Set whether to include unselected child items like drawings and "
                                                 "notes when exporting the images."));

    // Propose the next free name: of the same scene in the folder used last,
    // or of another scene under its own name there.
    QString stored = absolutePathOrEmpty(pathSetting->get().toString());
    // A worked case: with "/a/Trip(2).png" stored and the same scene name, the suffix is "png" and
    // the base name "Trip(2)", cut to "Trip". If Trip.png, Trip(1).png and Trip(2).png exist,
    // getFileName proposes Trip(3).png.
    const QFileInfo current(stored.isEmpty() ? defaultPath : stored);
    const QString suffix = current.suffix().isEmpty() ? QStringLiteral("png") : current.suffix();
    QString baseName;
    if (sceneName == lastSceneName) {
        baseName = current.completeBaseName();
        // Without this the counters would pile up, as in "Trip(2)(1)". Only one counter at the
        // very end goes; digits in brackets elsewhere belong to the name.
        baseName.remove(QRegularExpression(QStringLiteral("\\([0-9]+\\)$")));
    } else {
        lastSceneName = sceneName;
        baseName = sceneName;
    }
    // Set before the page is built, so that the path row opens with the proposal instead of the
    // path used last.
    pathSetting->set(getFileName(baseName, current.absolutePath(), suffix));

    // Set by a path the save dialog chose: the dialog asked about replacing
    // already, so Export does not ask again until the path is edited.
    bool replaceConfirmed = false;
    bool textSetByDialog = false;
    const QString titleText = title.tr();
    // Serves the path row and, after the dialog has closed, the fallback for an unusable path. An
    // empty result means that the user cancelled; both flags then keep their values.
    const auto browse = [this, &replaceConfirmed, &textSetByDialog, titleText](const QString& path) {
        QString defaultName = QFileInfo(path).completeBaseName();
        if (defaultName.isEmpty())
            defaultName = tr("Scene");
        const QList<QString> chosen =
            platform.browse(QFileDialog::AnyFile, titleText, QFileDialog::AcceptSave,
                            {QStringLiteral("PNG (*.png)"), QStringLiteral("JPEG (*.jpg *.jpeg)"),
                             QStringLiteral("BMP (*.bmp)")},
                            defaultName, path, PlatformHandler::GivenOrRememberedPath);
        if (chosen.isEmpty())
            return QString();
        replaceConfirmed = true;
        textSetByDialog = true;
        return chosen.first();
    };

    auto* page = new CustomizeSettings();
    LineEdit* pathEdit = page->addFileBrowser(pathSetting.get(), browse);
    // Since the path can be typed as well as chosen, it may lack a suffix, be relative or name a
    // missing folder; the Export slot and the code after exec deal with these cases.
    pathEdit->setReadOnly(false);
    // A change that finds textSetByDialog set uses it up and leaves the confirmation standing; a
    // change that finds it cleared withdraws the confirmation, because the text may now name
    // another existing file.
    QObject::connect(pathEdit, &QLineEdit::textChanged, pathEdit, [&replaceConfirmed, &textSetByDialog] {
        if (textSetByDialog)
            textSetByDialog = false;
        else
            replaceConfirmed = false;
    });

    page->addSpacer(20);
    // The same rectangle the export renders.
    QRectF bounds;
    if (items.isEmpty()) {
        // The scene's rectangle is brought up to date first, since both the size limits and the
        // aspect ratio below are derived from it.
        scene.updateSceneRect();
        bounds = scene.sceneRect();
    } else {
        bounds = graphicsItemsBounds(items);
    }
    const QSize size = defaultExportSize(bounds);
    // A side shorter than 10 pixels keeps its own length as its minimum, so
    // that a thin scene can still be exported without stretching.
    const auto minimum = [](int side) { return std::max(1, std::min(10, side)); };
    // The natural size is both the upper limit and the starting value, so the dialog can shrink
    // the picture but not enlarge it.
    SpinBox* widthBox = page->addSpinBox(exporterText("Width"), TrString(), minimum(size.width()), size.width(),
                                         size.width(), exporterText("px"));
    SpinBox* heightBox = page->addSpinBox(exporterText("Height"), TrString(), minimum(size.height()), size.height(),
                                          size.height(), exporterText("px"));
    // The sides keep the aspect ratio; the guard stops the echo of the side
    // set in turn.
    bool coupling = false;
    // Take a 2000 x 1000 scene with the ratio 0.5: typing a width of 1001 sets the height to
    // round(500.5) = 501. Without the guard, that height would in turn set the width to 1002 and
    // overwrite what was typed.
    const auto couple = [&coupling](SpinBox* other, double ratio) {
        return [&coupling, other, ratio](double value) {
            if (coupling)
                return;
            coupling = true;
            other->setValue(std::round(int(value) * ratio));
            coupling = false;
        };
    };
    // Neither this division nor the reciprocal below can meet a zero, as defaultExportSize returns
    // sides of at least 1.
    const double ratio = double(size.height()) / double(size.width());
    QObject::connect(widthBox, &SpinBox::valueChanged, heightBox, couple(heightBox, ratio));
    QObject::connect(heightBox, &SpinBox::valueChanged, widthBox, couple(widthBox, 1.0 / ratio));

    page->addSpacer(20);
    page->addText(exporterText("Include:"));
    page->addCheckBox(background.get());
    page->addCheckBox(borders.get());
    page->addCheckBox(children.get());

    // The button's slot needs the dialog, while the dialog needs the finished button to be
    // constructed. The slot therefore holds a reference to this pointer, which is filled in before
    // exec can run the slot.
    ConfirmDialog* dialogPointer = nullptr;
    ConfirmButton exportButton(exporterText("Export"), QDialog::Accepted, ConfirmButton::Primary);
    // A click must not close the dialog by itself: the slot may still ask about replacing a file,
    // and on "Cancel" there the user returns to the open dialog with the choices intact.
    exportButton.setFinish(false);
    exportButton.setSlot([this, &dialogPointer, &pathSetting, &replaceConfirmed] {
        QString path = pathSetting->get().toString();
        // Trailing dots count as having no suffix, so "shot." becomes "shot.png" and not
        // "shot..png". The completed path goes back into the setting because it is read from there
        // again after exec.
        if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty()) {
            while (path.endsWith(QLatin1Char('.')))
                path.chop(1);
            path += QStringLiteral(".png");
            pathSetting->set(path);
        }
        // This has to follow the suffix step, so that the file tested is the one that will be
        // written: typing "shot" must ask about an existing "shot.png".
        if (!replaceConfirmed && QFileInfo::exists(path)) {
            ConfirmDialog question(&window, exporterText("Export warning"),
                                   {ConfirmButton(exporterText("Replace"), QDialog::Accepted, ConfirmButton::Dangerous),
                                    ConfirmButton(exporterText("Cancel"), QDialog::Rejected, ConfirmButton::Normal)});
            // The message contains markup, so the file name is escaped; a name with "<" or "&"
            // would otherwise be read as part of it.
            const QString text = tr("%0 already exists.<br>Do you want to replace it?")
                                     .replace(QLatin1String("%0"), QFileInfo(path).fileName().toHtmlEscaped());
            if (question.exec(text, nullptr, QDialog::Rejected) != QDialog::Accepted)
                return;
        }
        dialogPointer->accept();
    });
    ConfirmDialog dialog(&window, title,
                         {exportButton, ConfirmButton(exporterText("Cancel"), QDialog::Rejected, ConfirmButton::Normal)});
    dialogPointer = &dialog;
    if (dialog.exec(page, nullptr, nullptr, QDialog::Rejected) != QDialog::Accepted)
        return;

    // The Export slot does not test the folder, so that happens here. A relative path or a missing
    // folder leads to the save dialog, and cancelling that ends the method without an export.
    QString path = absolutePathOrEmpty(pathSetting->get().toString());
    if (path.isEmpty() || !QFileInfo(path).absoluteDir().exists()) {
        path = browse(path);
        if (path.isEmpty())
            return;
        pathSetting->set(path);
    }
    GraphicsItemsRenderOptions options;
    if (borders->get().toBool())
        options |= ImageBorders;
    if (background->get().toBool())
        options |= CanvasBackground;
    if (children->get().toBool())
        options |= IncludeChildren;
    // Both sides are given, so requestedExportSize fits the content into them, and a side rounded
    // by the coupling does not stretch the picture. An empty item list still stands for the whole
    // scene, as it did for the bounds.
    exportScene(path, int(widthBox->value()), int(heightBox->value()), options, items);
}

void ImageExporter::exportImagesWithDialog(QList<GraphicsItem*> items, const QString& sceneName)
{
    // The order decides which image the preview names and which sequence number each file gets.
    // The list is a copy, so the caller's order is untouched.
    graphicsItemsSortByOrder(items, Qt::AscendingOrder);
    const QList<GraphicsImageItem*> images = graphicsItemsFilterByType<GraphicsImageItem, GraphicsImageItem>(items);
    if (images.isEmpty() || scheduler.isLoading())
        return;

    const char* group = "ExportImages";
    auto pathSetting = declare(group, "ExportPath", desktopFolder(), Setting::Sensitive, describe("Save location"));
    QHash<QString, QVariant> formatMetadata =
        describe("Format", "Select which format to be used for the export. The original format option can only be "
                           "used if the Export cropping option is disabled.");
    QVariantList formats;
    // Each option pairs the value that is stored with the text that is shown; only the latter is
    // translated, so a stored choice survives a change of language.
    for (const char* format : {"Original", "png", "jpg", "bmp"})
        formats.append(QVariant(QVariantList{QString::fromUtf8(format), QVariant(settingText(format))}));
    formatMetadata.insert(QStringLiteral("options"), formats);
    auto formatSetting = declare(group, "Format", OriginalFormat, Setting::NotSensitive, formatMetadata);
    auto cropping = declare(group, "ExportCropping", true, Setting::NotSensitive,
                            describe("Export cropping", "Export only the currently cropped area."));
    auto nameTemplate = declare(
        group, "NameOverride", QStringLiteral("%0"), Setting::Sensitive,
        describe("Naming", "Specify a template to use for naming the exported images or create your own by using "
                           "the following substitutions:<br><br><b>%0</b> - Original name<br><b>%1</b> - Sequence "
                           "number<br><b>%2</b> - Sequence number with leading zeroes<br><b>%3</b> - Scene "
                           "name<br><br>An empty template will result in the original name."));

    const auto browse = [this](const QString& path) {
        const QList<QString> chosen = platform.browse(QFileDialog::Directory, tr("Export images"),
                                                      QFileDialog::AcceptOpen, {}, QString(), path,
                                                      PlatformHandler::GivenOrRememberedPath);
        return chosen.isEmpty() ? QString() : chosen.first();
    };

    auto* page = new CustomizeSettings();
    page->addFileBrowser(pathSetting.get(), browse)->setReadOnly(false);
    page->addSpacer(20);
    ComboBox* formatBox = page->addComboBox(formatSetting.get());
    CheckBox* croppingBox = page->addCheckBox(cropping.get());
    page->addSpacer(20);
    LineEdit* nameEdit = page->addLineEdit(nameTemplate.get());

    // Presets fill the template; later edits of the text are the user's.
    auto* presets = new ComboBox(nameEdit->parentWidget());
    presets->setFixedWidth(23);
    const QList<QPair<TrString, QString>> presetTemplates = {
        {exporterText("Original"), QStringLiteral("%0")},
        {exporterText("Numbered"), QStringLiteral("%2 - %0")},
        {exporterText("Scene name"), QStringLiteral("%1 - %3")}};
    // The entries are added in list order, because the index of the chosen entry is used to look
    // up its template.
    for (const auto& preset : presetTemplates)
        presets->addItem(preset.first.tr());
    nameEdit->parentWidget()->layout()->addWidget(presets);
    // The activated signal comes only from the user and also when the current entry is picked
    // again. A preset can thus be restored after the text was edited, and filling the box does not
    // replace the stored template.
    QObject::connect(presets, &QComboBox::activated, nameEdit, [nameEdit, presetTemplates](int index) {
        if (index >= 0 && index < presetTemplates.size())
            nameEdit->setText(presetTemplates.at(index).second);
    });

    auto* preview = new QLabel();
    // Image and scene names are shown literally, even if they look like markup.
    preview->setTextFormat(Qt::PlainText);
    preview->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    preview->setObjectName(QStringLiteral("exportPreview"));
    page->addCustomRowWidget(preview, TrString(), TrString(), QString());

    // The original format cannot be cropped; the stored choice stays for
    // the other formats.
    const auto applyFormat = [&formatSetting, &cropping, croppingBox] {
        if (formatSetting->get().toString() != OriginalFormat) {
            croppingBox->setChecked(cropping->get().toBool());
            croppingBox->setEnabled(true);
            croppingBox->setToolTip(QString());
        } else {
            // The box is bound to the cropping setting, so clearing it with signals on could store
            // the change. Going from png with cropping ticked to "Original" and back therefore
            // brings the tick back from the setting.
            const bool wasBlocked = croppingBox->blockSignals(true);
            croppingBox->setChecked(false);
            croppingBox->blockSignals(wasBlocked);
            croppingBox->setEnabled(false);
            croppingBox->setToolTip(tr("Exporting with cropping is not supported when exporting to original format."));
        }
    };
    // The first file exactly as the export will name it.
    const auto updatePreview = [&formatSetting, nameEdit, preview, images, sceneName] {
        // Path and cropping keep their defaults, as the preview shows a bare file name. The
        // template is taken from the edit itself, so the preview does not depend on whether the
        // setting has already taken over the new text. The image list is known not to be empty
        // here.
        ExportSettings previewed;
        previewed.nameTemplate = nameEdit->text();
        previewed.format = formatSetting->get().toString();
        previewed.sceneName = sceneName;
        preview->setText(exportedFileName(images, previewed));
    };
    // Both run once by hand because the signals connected below report changes only, not the state
    // the page opens with.
    applyFormat();
    updatePreview();
    // The format is read from the setting and not from the box, which relies on the row having
    // stored the new choice first. Qt calls the slots of a signal in the order they were
    // connected, so this connection has to come after addComboBox.
    QObject::connect(formatBox, &QComboBox::currentIndexChanged, formatBox, [applyFormat, updatePreview] {
        applyFormat();
        updatePreview();
    });
    QObject::connect(nameEdit, &QLineEdit::textChanged, preview, updatePreview);

    ConfirmDialog dialog(&window, exporterText("Export images"),
                         {ConfirmButton(exporterText("Export"), QDialog::Accepted, ConfirmButton::Primary),
                          ConfirmButton(exporterText("Cancel"), QDialog::Rejected, ConfirmButton::Normal)});
    if (dialog.exec(page, nullptr, nullptr, QDialog::Rejected) != QDialog::Accepted)
        return;

    QString path = absolutePathOrEmpty(pathSetting->get().toString());
    // Here the path itself must be an existing folder, unlike in the scene dialog, where only the
    // folder around the file has to exist.
    if (path.isEmpty() || !QFileInfo(path).isDir()) {
        path = browse(path);
        if (path.isEmpty())
            return;
        pathSetting->set(path);
    }
    // The choices are copied into plain values because the job may run after this method has
    // returned, when the setting objects are gone. For the same reason the lambda captures the
    // image list and the settings by value.
    ExportSettings settings;
    settings.cropping = cropping->get().toBool();
    settings.path = path;
    settings.nameTemplate = nameTemplate->get().toString();
    settings.format = formatSetting->get().toString();
    settings.sceneName = sceneName;
    scheduler.scheduleLoad(this, [this, images, settings] { exportImages(images, settings, nullptr); });
}
