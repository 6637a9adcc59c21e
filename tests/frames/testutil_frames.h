#pragma once

#include "framework/actions/actionhandler.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstore.h"
#include "framework/frames/baseframe.h"
#include "framework/frames/frame.h"
#include "framework/widgets/popuplabel.h"

#include <QApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

// A top-level window wearing a frame, as the program's windows do.
class FramedWindow : public QWidget
{
public:
    explicit FramedWindow(Qt::WindowFlags flags = Qt::Window, QWidget* parent = nullptr)
        : QWidget(parent, flags)
    {
        frame = new BaseFrame(this);
        frame->setupUi(this, TrString(QStringLiteral("Test"), QStringLiteral("Framed")));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(frame);
    }

    BaseFrame* frame = nullptr;
};

// The action registry the frames create their actions and states in.
struct ActionRegistry
{
    ActionRegistry()
        : handler(std::make_unique<ActionHandler>(nullptr))
    {
        ActionHandler::instance = handler.get();
    }
    ~ActionRegistry()
    {
        if (ActionHandler::instance == handler.get())
            ActionHandler::instance = nullptr;
    }
    std::unique_ptr<ActionHandler> handler;
};

// A main window wearing a Frame; placed by its owner before the frame's
// stored geometry is applied, as the program's window is.
class FrameWindow : public QWidget
{
public:
    explicit FrameWindow(const QString& title = QStringLiteral("Main"))
    {
        resize(400, 300);
        move(100, 100);
        frame = new Frame(this);
        frame->setupUi(this, title.isEmpty() ? TrString() : TrString(QStringLiteral("Test"), title));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(frame);
    }

    Frame* frame = nullptr;
};

// The texts of the notices a paused popup label holds, oldest first.
inline QStringList popupTexts(const Frame* frame)
{
    QStringList texts;
    for (const PopupLabel::QueuedPopupData& popup : frame->popupLabel->queue())
        texts.append(popup.text);
    return texts;
}

// An action registry and a settings file of their own, for one test.
struct FrameEnvironment
{
    FrameEnvironment()
        : store(nullptr, dir.filePath(QStringLiteral("settings.ini")))
        , settings(&store, QStringLiteral("2.0.3"))
    {
        SettingsHandler::instance = &settings;
    }
    ~FrameEnvironment()
    {
        if (SettingsHandler::instance == &settings)
            SettingsHandler::instance = nullptr;
    }

    ActionRegistry registry;
    QTemporaryDir dir;
    SettingsStore store;
    SettingsHandler settings;
};

// Removes every override cursor a test left behind.
inline void clearOverrideCursors()
{
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

// Runs the test object on the offscreen platform with two screens side by
// side: "left" of scale 1 at (0, 0), 1920 x 1080 pixels, and "right" of scale
// 2 right of it, 1920 x 1080 device pixels, 960 x 540 logical ones.
#define MIRABO_TWO_SCREEN_TEST_MAIN(TestObject)                                                              \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" MIRABO_TEST_SOURCE_DIR "/twoscreens.json");       \
        QApplication app(argc, argv);                                                                        \
        TestObject test;                                                                                     \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
