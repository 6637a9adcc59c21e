#pragma once

// What the updater tests share: the settings and instance server an updater
// needs, the key its server signs with, a log capture, a catcher for links
// handed to the desktop, and the lookup of the modal dialogs the updater opens.

#include "app/services/autoupdater.h"
#include "app/services/updatesignature.h"
#include "app/startup/localserver.h"
#include "framework/core/logginghandler.h"
#include "framework/core/setting.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstore.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

#include <openssl/evp.h>

// An Ed25519 key pair made for the test run: the updater checks with the
// public half what the tests' server signs with the private one.
class TestUpdateKey
{
public:
    static const TestUpdateKey& instance()
    {
        static const TestUpdateKey key;
        return key;
    }

    QByteArray publicKey() const
    {
        QByteArray raw(32, Qt::Uninitialized);
        size_t length = size_t(raw.size());
        if (!key || EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(raw.data()), &length) != 1)
            return QByteArray();
        raw.resize(qsizetype(length));
        return raw;
    }

    // The signature of the bytes, in base64 as the reply's header carries it.
    QByteArray sign(const QByteArray& message) const
    {
        QByteArray signature(64, Qt::Uninitialized);
        size_t length = size_t(signature.size());
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        const bool signedIt = context && EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key) == 1
                              && EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                                                reinterpret_cast<const unsigned char*>(message.constData()),
                                                size_t(message.size()))
                                     == 1;
        EVP_MD_CTX_free(context);
        return signedIt ? signature.left(qsizetype(length)).toBase64() : QByteArray();
    }

    // The header line that signs a reply body.
    QByteArray header(const QByteArray& body) const
    {
        return QByteArray(UpdateSignature::HeaderName) + ": " + sign(body);
    }

    TestUpdateKey(const TestUpdateKey&) = delete;
    TestUpdateKey& operator=(const TestUpdateKey&) = delete;

private:
    TestUpdateKey()
        : key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"))
    {
    }
    ~TestUpdateKey() { EVP_PKEY_free(key); }

    EVP_PKEY* key = nullptr;
};

// Records every log message while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        QMutexLocker lock(&mutex());
        records().clear();
        previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(previous); }

    static int count(QtMsgType type, const QString& text)
    {
        QMutexLocker lock(&mutex());
        int found = 0;
        for (const auto& [recordType, message] : records()) {
            if (recordType == type && message.contains(text))
                ++found;
        }
        return found;
    }
    static int count(const QString& text)
    {
        QMutexLocker lock(&mutex());
        int found = 0;
        for (const auto& record : records()) {
            if (record.second.contains(text))
                ++found;
        }
        return found;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        QMutexLocker lock(&mutex());
        records().append({type, message});
    }
    static QMutex& mutex()
    {
        static QMutex lock;
        return lock;
    }
    static QList<std::pair<QtMsgType, QString>>& records()
    {
        static QList<std::pair<QtMsgType, QString>> list;
        return list;
    }
    QtMessageHandler previous = nullptr;
};

// Takes the links the program hands to the desktop.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    UrlCatcher()
    {
        for (const char* scheme : {"http", "https", "file", "ftp", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~UrlCatcher() override
    {
        for (const char* scheme : {"http", "https", "file", "ftp", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};

// Settings in a file of the test's own, one instance server.
struct UpdaterEnvironment
{
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<SettingsHandler> settings;
    QThreadPool pool;
    std::unique_ptr<LocalServer> server;
    LoggingHandler logging;

    explicit UpdaterEnvironment(const QString& name)
    {
        const QString path = QDir::temp().filePath(name + QStringLiteral(".ini"));
        QFile::remove(path);
        store = std::make_unique<SettingsStore>(nullptr, path);
        settings = std::make_unique<SettingsHandler>(store.get(), QStringLiteral("2.0.3"));
        SettingsHandler::instance = settings.get();
        server = std::make_unique<LocalServer>(pool);
        // The tests' server answers over plain http on this computer, and
        // signs what it offers with the test's key.
        AutoUpdater::setPlainHttpOnLoopbackForTests(true);
        UpdateSignature::setPublicKeyForTests(TestUpdateKey::instance().publicKey());
    }
    ~UpdaterEnvironment()
    {
        UpdateSignature::setPublicKeyForTests(std::nullopt);
        AutoUpdater::setPlainHttpOnLoopbackForTests(false);
        server.reset();
        SettingsHandler::instance = nullptr;
    }

    static void setValue(const QString& group, const QString& name, const QVariant& value)
    {
        Setting setting(name, QVariant(), Setting::Internal, Setting::NotSensitive, group);
        setting.set(value);
    }
    static QVariant value(const QString& group, const QString& name)
    {
        Setting setting(name, QVariant(), Setting::Internal, Setting::NotSensitive, group);
        return setting.get();
    }
};

inline QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Runs act on the first modal dialog of that object name once it shows, from
// inside its own event loop; a dialog still open afterwards is rejected.
// Returns whether the dialog stayed open after act.
inline bool actOnModal(const QString& objectName, const std::function<void(QDialog*)>& act,
                       const std::function<void()>& open)
{
    bool stayed = false;
    bool done = false;
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(widget);
            if (!dialog || !dialog->isVisible() || (!objectName.isEmpty() && dialog->objectName() != objectName)
                || done)
                continue;
            done = true;
            timer->stop();
            act(dialog);
            stayed = dialog->isVisible();
            if (stayed)
                dialog->reject();
            return;
        }
    });
    timer->start();
    open();
    delete timer;
    return stayed;
}
