#pragma once

#include <QString>

#include <memory>

class Setting;

// Crash reporting. On a crash signal or a failed assertion, and only while
// the user allows it ("Analytics Settings/AllowAnalytics", the same choice as
// for usage statistics), an event with the time, the release, the stack and
// the assertion text is written into the crash-data folder. Events left by
// earlier runs are sent at the next start, again only with consent, to the
// address set at build time; without an address nothing leaves the machine.
//
// The first object of the process and the last to go, so that it covers the
// whole start-up and shut-down.
class SentryHandler
{
public:
    SentryHandler(const QString& crashDataFolder, int argc, char** argv);
    ~SentryHandler();

    SentryHandler(const SentryHandler&) = delete;
    SentryHandler& operator=(const SentryHandler&) = delete;

    // Binds consent to the statistics setting; needs the settings registry.
    void setupSettingsConnection();
    // Drops the setting object while the registry still exists.
    void destroySettingsConnection();

    bool isEnabled() const { return enabled; }

    // The release named in every event.
    static QString release();
    // The folder below the crash-data folder that holds unsent events.
    static QString pendingFolder(const QString& crashDataFolder);
    // Posts the events of earlier runs to the endpoint, each as one JSON
    // document, and removes those that were delivered. Called once consent
    // is given, with the address set at build time.
    static void sendPendingEvents(const QString& endpoint);
    // Turns an event file into the JSON document that is sent.
    static QByteArray eventFileToJson(const QByteArray& eventFile);

private:
    bool enabled = false;
    std::unique_ptr<Setting> consentSetting;
};

// Writes one assertion event (when the user allows it); installed as the
// framework's assertion hook.
void sentrySendAssert(const QString& message);
