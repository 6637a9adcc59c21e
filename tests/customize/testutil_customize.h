#pragma once

#include <QColor>
#include <QEvent>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTranslator>
#include <QWidget>

#include <memory>

class ColorCustomizer;
class MainFrame;
class SettingsHandler;
class SettingsStore;

// A settings registry on a settings file of its own, published as the
// process-wide one while it lives.
class SettingsFixture
{
public:
    // stored: what the file holds before the registry opens it, by key as
    // the file writes it.
    explicit SettingsFixture(const QHash<QString, QVariant>& stored = {});
    ~SettingsFixture();

    // The keys written to the file that begin with prefix, sorted.
    QStringList storedKeys(const QString& prefix) const;
    QVariant storedValue(const QString& key) const;

private:
    QTemporaryDir dir;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<SettingsHandler> handler;
};

// Counts the queued calls delivered to an object.
class QueuedCallCounter : public QObject
{
public:
    explicit QueuedCallCounter(QObject* watched) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall)
            ++count;
        return false;
    }
};

inline QString argb(const QColor& color)
{
    return color.name(QColor::HexArgb);
}

// A language in which every text of the given contexts reads in capitals,
// installed while it lives.
class CapitalsLanguage : public QTranslator
{
public:
    explicit CapitalsLanguage(QStringList contexts);
    ~CapitalsLanguage() override;

    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override;

private:
    QStringList contexts;
};

// A main window wearing a MainFrame with the framework's colours, template
// and presets registered; the application style sheet goes with it.
class ThemedWindow : public QWidget
{
public:
    ThemedWindow();
    ~ThemedWindow() override;

    ColorCustomizer& colors();

    MainFrame* frame = nullptr;
};
