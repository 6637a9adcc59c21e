// The updater's window, its version check and the error codes of the whole
// update. The update prompt is in autoupdaterprompt.cpp; downloads,
// installers and the file replacement are in autoupdaterinstall.cpp.

#include "app/services/autoupdater.h"

#include "app/loaders/urlutils.h"
#include "app/services/servicesettings.h"
#include "app/services/serviceurl.h"
#include "app/services/updateerrors.h"
#include "app/services/updatesignature.h"
#include "app/startup/applicationutils.h"
#include "app/startup/localcommandhandler.h"
#include "app/startup/localserver.h"
#include "app/startup/startupsettings.h"
#include "app/startup/updatepolicy.h"
#include "framework/core/logginghandler.h"
#include "framework/core/restartargs.h"
#include "framework/core/safetextdocument.h"
#include "framework/core/setting.h"
#include "framework/core/versionutils.h"
#include "framework/frames/confirmbutton.h"
#include "framework/frames/dialogbutton.h"
#include "framework/frames/errordialog.h"
#include "framework/frames/htmlbrowser.h"
#include "framework/widgets/checkbox.h"
#include "framework/widgets/iconbutton.h"
#include "framework/widgets/progressbar.h"
#include "framework/widgets/progressentry.h"
#include "framework/widgets/richtextlabel.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDataStream>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <optional>

namespace UpdateErrors {
// Placeholders in these texts count from %0, and the argument list given to Error fills them in
// order.
const Error::Code updaterr = Error::_registerErrorMessage(
    "updaterr", errorMessage("Update failed. Check details or try downloading Mirabo again."));
const Error::Code updatecancel = Error::_registerErrorMessage("updatecancel", errorMessage("Update canceled."));
const Error::Code updatefetcherr =
    Error::_registerErrorMessage("updatefetcherr", errorMessage("Failed to fetch version data."));
// Registered as an error so that the good outcome can travel through the same Error type, log and
// details dialog as a failure.
const Error::Code uptodateerr =
    Error::_registerErrorMessage("uptodateerr", errorMessage("Your version of Mirabo is up to date."));
// Texts from the system or the server, shown as they are.
const Error::Code updatesyserr =
    Error::_registerErrorMessage("updatesyserr", TrString(QString(), QStringLiteral("%0")));
const Error::Code cpupdaterr =
    Error::_registerErrorMessage("cpupdaterr", errorMessage("Could not create temporary update directory."));
const Error::Code nospaceupdaterr = Error::_registerErrorMessage(
    "nospaceupdaterr", errorMessage("There is not enough space on the disk for the temporary update files. Needs at "
                                    "least %0 on disk '%1'."));
const Error::Code cpupdaterr2 =
    Error::_registerErrorMessage("cpupdaterr2", errorMessage("Unable to setup directory structure for update copy."));
const Error::Code cpupdaterr3 =
    Error::_registerErrorMessage("cpupdaterr3", errorMessage("Unable to copy file to update space: %0 -> %1"));
const Error::Code cpupdaterr4 = Error::_registerErrorMessage("cpupdaterr4", errorMessage("Failed to copy update files."));
const Error::Code critupdaterr = Error::_registerErrorMessage(
    "critupdaterr", errorMessage("Update failed, Mirabo might need to be reinstalled. Please report the following "
                                 "error to the developers:"));
const Error::Code critupdaterr1 =
    Error::_registerErrorMessage("critupdaterr1", errorMessage("Unable to restore file: %0 -> %1"));
const Error::Code downloaderr = Error::_registerErrorMessage("downloaderr", errorMessage("Failed to download files."));
const Error::Code downloadfileerr =
    Error::_registerErrorMessage("downloadfileerr", errorMessage("Download of file %0 failed: %1"));
const Error::Code downloadpatherr =
    Error::_registerErrorMessage("downloadpatherr", errorMessage("Failed to create path for downloaded file %0."));
const Error::Code invpatherr =
    Error::_registerErrorMessage("invpatherr", errorMessage("The server provided invalid file paths."));
const Error::Code tmpupdateerr =
    Error::_registerErrorMessage("tmpupdateerr", errorMessage("Failed to create space for update files."));
const Error::Code verificationerr =
    Error::_registerErrorMessage("verificationerr", errorMessage("Verification of downloaded files failed."));
const Error::Code verificationerr2 =
    Error::_registerErrorMessage("verificationerr2", errorMessage("Checksum of file %0 was %1, server said %2."));
// Reported when this build has a key and the answer's signature does not verify against it, so the
// check ends before the offer is read.
const Error::Code updatesignerr = Error::_registerErrorMessage(
    "updatesignerr", errorMessage("The update server's answer is not signed with Mirabo's key: nothing is installed."));
const Error::Code updatenokeyerr = Error::_registerErrorMessage(
    "updatenokeyerr", errorMessage("This build of Mirabo cannot verify updates and installs none: download the new "
                                   "version from the website."));
const Error::Code updatesumerr =
    Error::_registerErrorMessage("updatesumerr", errorMessage("The update names no SHA-256 sum for %0."));
const Error::Code updatewriteerr =
    Error::_registerErrorMessage("updatewriteerr", errorMessage("Failed to write downloaded files."));
const Error::Code updatepermerr =
    Error::_registerErrorMessage("updatepermerr", errorMessage("Failed to set file permissions for %0."));
const Error::Code updatetmperr = Error::_registerErrorMessage(
    "updatetmperr", errorMessage("Failed to create temporary directory structure for %0."));
const Error::Code updatemoveerr = Error::_registerErrorMessage("updatemoveerr", errorMessage("Failed to move %0 to %1."));
const Error::Code updatesudoerr = Error::_registerErrorMessage(
    "updatesudoerr", errorMessage("Sufficient permissions were not granted for file %0. Tried pkexec, gksudo, sudo "
                                  "-A... please install/configure one of them or manually download and install an "
                                  "updated package."));
const Error::Code updatecperr = Error::_registerErrorMessage("updatecperr", errorMessage("Failed to copy %0 to %1."));
const Error::Code updatedotcleanerr = Error::_registerErrorMessage(
    "updatedotcleanerr", errorMessage("Failed to run dot_clean to merge extended file attributes."));
const Error::Code updatesymerr =
    Error::_registerErrorMessage("updatesymerr", errorMessage("Failed to create symbolic link for file %0."));
const Error::Code updatedeperror =
    Error::_registerErrorMessage("updatedeperror", errorMessage("Failed installing dependencies."));
const Error::Code procrestarterr = Error::_registerErrorMessage(
    "procrestarterr", errorMessage("Failed closing processes. If the update fails try restarting the computer."));

// The translated message stays on the outside and the raw text becomes a nested error, so a system
// or server text is never used as a translation source.
Error wrapText(const Error::Code& code, const QString& text)
{
    return Error(code, QList<Error>{Error(updatesyserr, {text})});
}
} // namespace UpdateErrors

using namespace UpdateErrors;

namespace {

// Compared with the version the server names, and sent along with the change log request.
const QString RunningVersion = QStringLiteral("2.0.3");
const QString GeneralGroup = QStringLiteral("General Settings");
// Both ends of the "updating" exchange set this version, so two running instances read each
// other's bytes alike even if they were built with different Qt releases.
constexpr auto StreamVersion = QDataStream::Qt_5_15; // stream version 19
constexpr int UpdatingQueryTimeoutMs = 5000;
// A request given up after this long without progress; a silent server
// would otherwise leave the busy window open for ever.
int requestTimeoutMs = 30000;
// Plain http to this computer is for tests' update servers only: another
// user of this computer could bind the port first. A test allows it through
// the setter, a test that starts the program through the environment.
std::optional<bool> plainHttpOnLoopback;

// The environment is read on the first call only and the answer is kept. A value set through the
// setter beforehand wins, as the optional is then already filled. Unset or non-numeric text counts
// as 0, which means no.
bool plainHttpAllowed()
{
    if (!plainHttpOnLoopback)
        plainHttpOnLoopback = qEnvironmentVariableIntValue("MIRABO_TEST_UPDATE_HTTP") == 1;
    return *plainHttpOnLoopback;
}
// And after this long in all, whatever progress it makes: the queries, the
// change log and the pictures of the offer are small, a file may be large.
int requestDeadlineMs = 120000;
// Thirty minutes, or 1,800,000 ms. Unlike requestDeadlineMs it has no setter, so a test that
// shortens the deadline does not affect file downloads.
constexpr int downloadDeadlineMs = 30 * 60 * 1000;

// What each answer may hold. A version reply is a page of JSON, a change
// log a page of HTML; the offer's pictures are bounded like pictures in any
// outside HTML, and a file like an installer.
qint64 maxReplyBytes(AutoUpdater::Fetch kind)
{
    // There is no default branch, so a compiler that checks switches can point out a new Fetch
    // kind without a limit. Files leave the switch and get 1 << 30 bytes, which is 1 GiB.
    switch (kind) {
    case AutoUpdater::Fetch::VersionQuery:
        return 512 * 1024;
    case AutoUpdater::Fetch::Changelog:
        return 1024 * 1024;
    case AutoUpdater::Fetch::Image:
        return SafeTextDocument::maxDataBytes;
    case AutoUpdater::Fetch::File:
        break;
    }
    return qint64(1) << 30;
}

// "120x40" is (120, 40), a lone "35" is (35, 35), "7x" is (7, 0), "1x2x3"
// is (1, 3); a part that is no 32-bit number counts as 0.
QPoint parsePosition(const QString& text)
{
    // Splitting gives at least one part even for an empty text, so first() and last() have an
    // element to return; "" becomes (0, 0). With a single part both are the same one, hence (35,
    // 35) for "35".
    const QStringList parts = text.split(QLatin1Char('x'), Qt::KeepEmptyParts);
    bool ok = false;
    int x = parts.first().toInt(&ok);
    if (!ok)
        x = 0;
    int y = parts.last().toInt(&ok);
    if (!ok)
        y = 0;
    return QPoint(x, y);
}

// Why a version reply cannot be read, or an empty text when it can. Each
// key the reply has must be of its kind; a list may still hold entries of
// another kind, which are skipped when the offer is read.
QString versionReplyProblem(const QJsonDocument& document, const QJsonParseError& parseError)
{
    // A free function has no tr(). Naming the AutoUpdater context lets these texts share the
    // translations of the class.
    const auto text = [](const char* source) { return QCoreApplication::translate("AutoUpdater", source); };
    if (parseError.error != QJsonParseError::NoError)
        return text("The server's reply is not JSON: %1").arg(parseError.errorString());
    if (!document.isObject())
        return text("The server's reply is not a JSON object.");
    const QJsonObject object = document.object();
    // The version is the one key that must be present, since without it nothing can be compared. A
    // text of spaces only counts as missing.
    const QJsonValue version = object.value(QStringLiteral("version"));
    if (!version.isString() || version.toString().trimmed().isEmpty())
        return text("The server's reply names no version.");
    // Kinds are checked only for keys that are there and not null. "updatefiles": null passes and
    // is later read as an empty list, while "updatefiles": {} rejects the whole reply.
    static const struct
    {
        const char* key;
        QJsonValue::Type type;
    } kinds[] = {
        {"message", QJsonValue::String},         {"rawchangelog", QJsonValue::String},
        {"changelog", QJsonValue::String},       {"filesurl", QJsonValue::String},
        {"consentcheckbox", QJsonValue::Object}, {"messagebuttons", QJsonValue::Array},
        {"installerfiles", QJsonValue::Array},   {"updatefiles", QJsonValue::Array},
        {"copyfiles", QJsonValue::Array},        {"skipplatformadjust", QJsonValue::Bool},
        {"needstempcopy", QJsonValue::Bool},
    };
    for (const auto& kind : kinds) {
        const QJsonValue value = object.value(QLatin1String(kind.key));
        if (!value.isUndefined() && !value.isNull() && value.type() != kind.type)
            return text("The value of \"%1\" in the server's reply is of the wrong type.").arg(QLatin1String(kind.key));
    }
    return QString();
}

} // namespace

void AutoUpdater::setPlainHttpOnLoopbackForTests(bool allowed)
{
    // Filling the optional means the environment is no longer asked, whichever value is passed.
    plainHttpOnLoopback = allowed;
}

void AutoUpdater::setRequestTimeout(int ms)
{
    // Each request copies the value into its timer when it starts, so a change reaches only
    // requests made afterwards.
    requestTimeoutMs = ms;
}

void AutoUpdater::setRequestDeadline(int ms)
{
    requestDeadlineMs = ms;
}

QString AutoUpdater::configuredVersionUrl(const QString& versionUrl)
{
    // An address passed in wins over the stored setting. The result may be empty, which
    // checkForUpdates handles as no server being set.
    if (!versionUrl.trimmed().isEmpty())
        return versionUrl.trimmed();
    Setting setting;
    ServiceSettings::updateUrl().init(setting);
    return setting.get().toString().trimmed();
}

AutoUpdater::AutoUpdater(LocalServer& server, LoggingHandler& logging, QWidget* parent)
    : QDialog(parent)
    , localServer(server)
    , loggingHandler(logging)
{
    // Needed so that these types can be carried by signals through queued connections.
    qRegisterMetaType<AutoUpdater::UpdateMessage>();
    qRegisterMetaType<AutoUpdater::VersionCheckResult>();

    setAttribute(Qt::WA_ShowWithoutActivating);
    frame.setupUi(this, TrString(QStringLiteral("AutoUpdater"), QStringLiteral("Mirabo updater")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(&frame);
    setWindowModality(Qt::ApplicationModal);

    applicationPath = getApplicationFilePath();

    for (const char* resource : {"updatecopy", "updateswapcopy", "updatedata"})
        localServer.registerTempResource(QString::fromLatin1(resource), LocalServer::DeleteStale);

    // Asks the other running instances whether one of them is updating, and ends this one if so,
    // because its files could be replaced while it runs. A reply without a readable value leaves
    // the flag false.
    localServer.sendCommand(QStringLiteral("updating"), QByteArray(), UpdatingQueryTimeoutMs, LocalServer::SendToAll,
                            [](const QByteArray& reply) {
                                QDataStream stream(reply);
                                stream.setVersion(StreamVersion);
                                bool updating = false;
                                stream >> updating;
                                if (updating) {
                                    qWarning().noquote() << "Another instance of Mirabo is updating! Wait for that "
                                                            "to finish before you can restart.";
                                    QCoreApplication::exit(0);
                                }
                            });
    // The counterpart of the question above. A visible window stands for an update in progress:
    // checkForUpdates shows it only in update mode, and a quiet check leaves it hidden.
    localServer.registerCommandHandler(QStringLiteral("updating"), this,
                                       [this](const QByteArray&, LocalCommandHandler* handler) {
                                           QByteArray bytes;
                                           QDataStream stream(&bytes, QIODevice::WriteOnly);
                                           stream.setVersion(StreamVersion);
                                           stream << isVisible();
                                           if (handler) {
                                               handler->write(bytes);
                                               handler->close();
                                           }
                                       });

    // Holds the one version the user chose to pass over. handleVersionQuery offers nothing while
    // the server still names it, and a forced check empties it.
    skipVersionSetting =
        Setting::create(QStringLiteral("SkipVersion"), QString(), Setting::DialogChoice, Setting::NotSensitive,
                        GeneralGroup);
    // The consent the statistics ask for also covers the client id that a
    // check may carry.
    allowAnalyticsSetting = StartupSettings::allowAnalytics().create();
    userAgent = getUserAgent();

    frame.setResizable(true);
    resize(600, 400);
    setMinimumWidth(600);
    frame.contentLayout->setSpacing(16);

    changelogView = new HtmlBrowser(QString(), &frame);
    changelogView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    changelogView->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    changelogView->setShowLinkTooltips(true);
    changelogView->setObjectName(QStringLiteral("changelog"));
    changelogView->setLineWrapMode(QTextEdit::WidgetWidth);
    // The server writes the changelog: its links open only as web pages, as
    // the prompt's do (a mail link can make a mail program attach files).
    changelogView->setOpenWebLinks(false);
    connect(changelogView, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) { openWebUrl(link); });
    frame.contentLayout->addWidget(changelogView, 1);

    auto* statusBlock = new QFrame(&frame);
    auto* statusLayout = new QVBoxLayout(statusBlock);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(16);
    statusIcon = new IconButton(QString(), statusBlock);
    // Disabled because it serves as a picture only and must not react to clicks.
    statusIcon->setEnabled(false);
    statusIcon->setFixedSize(24, 24);
    statusIcon->setObjectName(QStringLiteral("success"));
    statusLayout->addWidget(statusIcon, 0, Qt::AlignHCenter);
    statusLabel = new RichTextLabel(QString(), statusBlock);
    statusLabel->setAlignment(Qt::AlignHCenter);
    // QLabel emits linkActivated only when it does not open links itself. The status text uses the
    // made-up targets "details" and "download", which handleStatusLink has to receive.
    statusLabel->setOpenExternalLinks(false);
    connect(statusLabel, &QLabel::linkActivated, this, &AutoUpdater::handleStatusLink);
    statusLayout->addWidget(statusLabel, 0, Qt::AlignHCenter);
    progressBar = new ProgressBar(statusBlock);
    progressBar->setFixedHeight(progressBarHeight);
    statusLayout->addWidget(progressBar);
    frame.contentLayout->addWidget(statusBlock);

    // Has to come after the label, icon and bar, which it connects to, and may come before the
    // buttons, since it checks mainButton for null.
    makeProgressEntry();

    ConfirmButton details(TrString(QStringLiteral("AutoUpdater"), QStringLiteral("Details")), QDialog::Accepted,
                          ConfirmButton::Primary);
    details.setFinish(false);
    details.setSlot([this] { showLastError(); });
    ConfirmButton cancel(TrString(QStringLiteral("AutoUpdater"), QStringLiteral("Cancel")), QDialog::Rejected,
                         ConfirmButton::Normal);
    const ConfirmButton::ButtonRow row = ConfirmButton::createDialogButtons(
        this, {details, cancel}, [this](DialogButton*, int) { close(); }, 140);
    frame.contentLayout->addWidget(row.frame);
    // The lookup goes by the untranslated caption. If a caption above changes, it has to change
    // here too, or value() returns null and the lines that follow work on a null pointer.
    mainButton = row.buttonsByText.value(QStringLiteral("Cancel"));
    detailsButton = row.buttonsByText.value(QStringLiteral("Details"));
    detailsButton->hide();

    versionQueryManager = new QNetworkAccessManager(this);
    // Connected on the manager, so each query ends in handleVersionQuery whether it succeeded,
    // failed or was aborted.
    connect(versionQueryManager, &QNetworkAccessManager::finished, this, &AutoUpdater::handleVersionQuery);
}

AutoUpdater::~AutoUpdater()
{
    if (installerProcess)
        releaseInstaller();
}

void AutoUpdater::makeProgressEntry()
{
    // A failed run leaves its entry cancelled and cut off; the next run
    // needs a live one, and none of the old run's installers.
    if (installerProcess)
        releaseInstaller();
    // Deferred, because the old entry may still be in the middle of delivering one of its signals.
    if (progressEntry)
        progressEntry->deleteLater();
    progressEntry = new ProgressEntry({QString(), 0, 1, true}, this);
    connect(progressEntry, &ProgressEntry::valueChanged, progressBar, &ProgressBar::setValue);
    connect(progressEntry, &ProgressEntry::rangeChanged, progressBar, &ProgressBar::setRange);
    connect(progressEntry, &ProgressEntry::infoTextChanged, statusLabel,
            [this](const QString& text, int) { statusLabel->setText(text); });
    // The order matters: fail() marks the entry as cancelled, and only then is the query aborted.
    // abort() emits finished at once, and handleVersionQuery then sees the cancellation and
    // reports it instead of a network error.
    connect(progressEntry, &ProgressEntry::canceled, this, [this] {
        if (!updateFinished)
            fail(Error(Error::Cancelled, updatecancel), true);
        if (versionReply)
            versionReply->abort();
    });
    progressBar->setRange(0, 1);
    progressBar->setValue(0);
    if (statusIcon && statusIcon->objectName() != QLatin1String("success")) {
        statusIcon->setObjectName(QStringLiteral("success"));
        statusIcon->setIconPath(QString());
        statusIcon->style()->unpolish(statusIcon);
        statusIcon->style()->polish(statusIcon);
    }
    // Null on the first call, which the constructor makes before it creates the buttons. Later
    // runs turn "Close" back into "Cancel".
    if (mainButton)
        mainButton->setText(tr("Cancel"));
}

QNetworkReply* AutoUpdater::request(QNetworkAccessManager* manager, const QString& address, Fetch kind,
                                    QString* refusal)
{
    const QUrl url(address);
    // Anything other than https counts as plain, so such an address has to pass isSecureServiceUrl
    // and the test switch as well. A refused address starts no request: the caller gets null and
    // the reason in refusal.
    const bool plain = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0;
    if (!isSecureServiceUrl(url) || (plain && !plainHttpAllowed())) {
        if (refusal)
            *refusal = tr("Only https addresses are accepted: %1").arg(address);
        return nullptr;
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
    // Each redirect must meet the same rule as the first address.
    requireVerifiedRedirects(request);
    QNetworkReply* reply = manager->get(request);
    // A file is written as it arrives: the network layer holds only a
    // little of it at a time.
    if (kind == Fetch::File)
        reply->setReadBufferSize(1024 * 1024);
    // Small answers are kept whole for serviceReplyBody, while a file is streamed so that a large
    // one doesn't pile up in memory.
    guardServiceReply(reply, maxReplyBytes(kind),
                      kind == Fetch::File ? ServiceReplyReading::Streamed : ServiceReplyReading::Kept);

    // Limits the silence between two signs of progress. As a child of the reply, the timer goes
    // away with it.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    timer->setInterval(requestTimeoutMs);
    connect(timer, &QTimer::timeout, reply, [reply] {
        // The mark has to be set before abort(), which emits finished straight away: the handlers
        // then call replyErrorText, which reads it.
        reply->setProperty("timedOut", true);
        reply->abort();
    });
    const auto progressed = [timer] { timer->start(); };
    connect(reply, &QNetworkReply::downloadProgress, timer, progressed);
    connect(reply, &QNetworkReply::metaDataChanged, timer, progressed);
    connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
    timer->start();

    // Progress alone restarts the timer above: a server that drips a byte
    // now and then would hold the request open for ever.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    deadline->setInterval(kind == Fetch::File ? downloadDeadlineMs : requestDeadlineMs);
    connect(deadline, &QTimer::timeout, reply, [reply, deadline] {
        // Keeps the length rather than a plain yes, so that replyErrorText can name it in the
        // message.
        reply->setProperty("deadline", deadline->interval());
        reply->abort();
    });
    connect(reply, &QNetworkReply::finished, deadline, &QTimer::stop);
    deadline->start();
    return reply;
}

QString AutoUpdater::replyErrorText(const QNetworkReply* reply)
{
    // The specific reasons come first, because after abort() the reply's own error text says only
    // that the operation was cancelled.
    const QString refusal = serviceReplyRefusal(reply);
    if (!refusal.isEmpty())
        return refusal;
    if (reply->property("timedOut").toBool())
        return tr("The update server did not answer in time.");
    const int deadline = reply->property("deadline").toInt();
    // Rounds up to whole seconds: 120000 ms gives 120, and 1500 ms gives (1500 + 999) / 1000 = 2
    // rather than 1.
    if (deadline > 0)
        return tr("The update server did not finish its answer within %n second(s).", nullptr, (deadline + 999) / 1000);
    return reply->errorString();
}

QUrl AutoUpdater::makerUrl(const QString& path) const
{
    // Keeps scheme, host and port of the update server and drops its path and query, so the pages
    // come from the server that was asked. With no server set the result is an empty URL, which
    // callers have to expect. A port that was not given is -1 and stays unset.
    const QUrl query(versionUrl);
    if (!query.isValid() || query.host().isEmpty())
        return QUrl();
    QUrl url;
    url.setScheme(query.scheme());
    url.setHost(query.host());
    url.setPort(query.port());
    url.setPath(path);
    return url;
}

// Starts one version check; its outcome comes through versionCheckFinished. Update mode shows the
// window and installs what is found. Forced means the user asked, so problems are reported and a
// skipped version is offered again. With neither, a missing address ends the call without a
// signal.
void AutoUpdater::checkForUpdates(bool newUpdateMode, bool beta, bool forced, const QString& newApplicationPath,
                                  const QString& newVersionUrl, const QString& newSceneToReopen)
{
    if (!updaterInstallsUpdates()) {
        // The package manager owns the program's files and brings their
        // updates: nothing is asked, and a check asked for says so.
        if (forced)
            QMetaObject::invokeMethod(
                this, [this] { emit versionCheckFinished(CheckFailed, packageManagerUpdatesText()); },
                Qt::QueuedConnection);
        return;
    }
    // An empty address goes on from here only if someone waits for an answer, and then takes the
    // refusal path at the end.
    const QString address = configuredVersionUrl(newVersionUrl);
    if (address.isEmpty() && !forced && !newUpdateMode)
        return;

    // Kept for makerUrl, which derives the change log and download pages from it.
    versionUrl = address;
    updateMode = newUpdateMode;
    if (forced)
        skipVersionSetting->set(QString());
    // Each finished check leaves its entry cancelled and disconnected, so without a new one this
    // check would count as cancelled and show no progress.
    if (progressEntry->wasCanceled())
        makeProgressEntry();
    mainButton->setText(tr("Cancel"));
    if (updateMode) {
        show();
        progressEntry->setInfoText(tr("Fetching update information"), 3);
        // Cancel stays available: the server may never finish its answer.
        mainButton->setEnabled(true);
        // The length of the fetch isn't known, so the range is left empty. finishWithStatus sets
        // it back to 0 to 1.
        progressEntry->setRange(0, 0);
        // Runs on any outcome of the check, also a failed one. The unique connection keeps a
        // repeated check from fetching the change log twice.
        connect(this, &AutoUpdater::versionCheckFinished, this, &AutoUpdater::fetchChangelog,
                Qt::UniqueConnection);
    }
    applicationPath = newApplicationPath;
    sceneToReopen = newSceneToReopen;
    emit versionCheckStarted();
    setChangeLogText(QStringLiteral("<span>%1</span>").arg(tr("Loading changelog...")));

    QString refusal;
    QNetworkReply* reply = nullptr;
    if (address.isEmpty()) {
        refusal = tr("No update server is set.");
    } else {
        QUrl url(address);
        // Starts from the query the address already has, so parameters in the configured address
        // are kept and the new ones are added behind them.
        QUrlQuery query(url);
        if (beta)
            query.addQueryItem(QStringLiteral("beta"), QStringLiteral("true"));
        // The id is only read here, never made: without consent, or before an id exists, the check
        // goes out without "cid".
        if (allowAnalyticsSetting->get<bool>()) {
            Setting clientId;
            ServiceSettings::analyticsClientId().init(clientId);
            const QString id = clientId.get().toString();
            if (!id.isEmpty())
                query.addQueryItem(QStringLiteral("cid"), id);
        }
        url.setQuery(query);
        reply = request(versionQueryManager, url.toString(QUrl::FullyEncoded), Fetch::VersionQuery, &refusal);
        // Remembered so that cancelling can abort the query. It stays as it was if no address was
        // available at all.
        versionReply = reply;
    }
    if (!reply) {
        // Answered from the event loop, as a reply would be, so that callers
        // that react to the start see the end only afterwards.
        QMetaObject::invokeMethod(
            this,
            [this, refusal] {
                mainButton->setEnabled(true);
                fail(wrapText(updatefetcherr, refusal), false);
                emit versionCheckFinished(CheckFailed, refusal);
            },
            Qt::QueuedConnection);
    }
}

// Takes the reply through a fixed order of hurdles: cancellation, network error, readable JSON,
// signature, newer version. Each way out emits versionCheckFinished exactly once. Only a reply
// that passes all of them is read as an offer, and then either installed or announced.
void AutoUpdater::handleVersionQuery(QNetworkReply* reply)
{
    reply->deleteLater();
    // Cleared only if this is the current query, so a late reply from an earlier check doesn't
    // take away the pointer to the newer one.
    if (reply == versionReply)
        versionReply = nullptr;
    if (progressEntry->wasCanceled()) {
        // Cancelled while the query ran: the cancellation was reported.
        emit versionCheckFinished(CheckFailed, Error(updatecancel).message());
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        const QString text = replyErrorText(reply);
        mainButton->setEnabled(true);
        fail(wrapText(updatefetcherr, text), false);
        // For a time-out, listeners get the general message, while the window shows the detailed
        // one through fail().
        emit versionCheckFinished(CheckFailed, reply->property("timedOut").toBool()
                                                   ? Error(updatefetcherr).message()
                                                   : text);
        return;
    }

    const QByteArray body = serviceReplyBody(reply);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // Only logs for diagnosis. The refusal itself follows below, where versionReplyProblem
        // sees the same parse error.
        qWarning().noquote() << "Failed parsing version json:";
        qWarning().noquote() << parseError.errorString();
        qDebug().noquote() << "Full version check data received:";
        qDebug().noquote() << QString::fromUtf8(body);
    }
    // Only a reply that can be read may say that nothing is newer: a broken
    // server must not tell the user that all is well.
    const QString problem = versionReplyProblem(document, parseError);
    if (!problem.isEmpty()) {
        mainButton->setEnabled(true);
        fail(wrapText(updatefetcherr, problem), false);
        emit versionCheckFinished(CheckFailed, problem);
        return;
    }
    const QJsonObject object = document.object();

    // The channel proves nothing: a build with a key acts on no answer that
    // its key did not sign. A build without one shows the offer and installs
    // nothing (runUpdate).
    offerVerified = UpdateSignature::verify(body, reply->rawHeader(UpdateSignature::HeaderName));
    if (!offerVerified && !UpdateSignature::publicKey().isEmpty()) {
        mainButton->setEnabled(true);
        fail(Error(updatesignerr), false);
        emit versionCheckFinished(CheckFailed, Error(updatesignerr).message());
        return;
    }

    // Read before versionCheckFinished is emitted, because in update mode that signal calls
    // fetchChangelog, which needs these addresses.
    rawChangelogUrl = object.value(QStringLiteral("rawchangelog")).toString();
    changelogUrl = object.value(QStringLiteral("changelog")).toString();
    filesUrl = object.value(QStringLiteral("filesurl")).toString();
    newVersion = object.value(QStringLiteral("version")).toString();

    // Equal versions count as up to date too, and so does a server that names an older one.
    if (compareVersions(RunningVersion, newVersion) >= 0) {
        Error error(updatesyserr, {tr("Latest version reported from the server: %1").arg(newVersion)});
        error.specify(uptodateerr);
        showUpToDate(error);
        emit versionCheckFinished(UpToDate, error.message());
        return;
    }

    const QString available = tr("A new version is available: %1").arg(newVersion);
    qInfo().noquote() << available;
    // Listeners learn of the version before the offer is read, so they can't rely on updateMessage
    // yet. Its contents come with updateAvailable.
    emit versionCheckFinished(NewVersion, available);

    // Has to run before runUpdate, since it fills the lists of files to download, link and delete.
    readOffer(object);

    if (updateMode) {
        runUpdate();
        return;
    }
    // After a forced check the setting is empty and cannot match, because a reply without a
    // version was refused earlier.
    if (skipVersionSetting->get().toString() == newVersion)
        return;

    imageFetched.clear();
    // Replies to pictures of an earlier check carry the old number and are ignored, so they can't
    // tick off slots of this one.
    ++imageBatch;
    const QList<QString> imageUrls = getImageUrlsFromHtml(updateMessage.message, QString());
    for (const QString& address : imageUrls) {
        const QUrl url(address);
        if (!url.isValid())
            continue;
        if (!downloadManager)
            downloadManager = new QNetworkAccessManager(this);
        QString refusal;
        QNetworkReply* imageReply = request(downloadManager, address, Fetch::Image, &refusal);
        if (!imageReply) {
            qInfo().noquote() << refusal;
            continue;
        }
        // Only requests that really started get a slot. If the second of three addresses is
        // refused, the others get 0 and 1, and nothing waits for the refused one. Replies come
        // from the event loop, so all slots exist before the first is ticked off.
        const int index = int(imageFetched.size());
        imageFetched.push_back(false);
        const int batch = imageBatch;
        connect(imageReply, &QNetworkReply::finished, this,
                [this, imageReply, url, index, batch] { handleImageReply(imageReply, url, index, batch); });
    }
    // Without pictures no reply will call finalizeUpdateMessage, so the offer is announced here.
    if (imageFetched.empty())
        emit updateAvailable(updateMessage);
}

void AutoUpdater::readOffer(const QJsonObject& object)
{
    // Starts from an empty message, so buttons, consent text and pictures of an earlier offer
    // don't carry over.
    updateMessage = UpdateMessage();
    updateMessage.version = newVersion;
    updateMessage.message = object.value(QStringLiteral("message")).toString();

    const QJsonObject consent = object.value(QStringLiteral("consentcheckbox")).toObject();
    if (!consent.isEmpty()) {
        updateMessage.consentLabel = consent.value(QStringLiteral("label")).toString();
        updateMessage.consentStyle = consent.value(QStringLiteral("style")).toString();
        updateMessage.consentPosition = parsePosition(consent.value(QStringLiteral("pos")).toString());
    }
    for (const QJsonValue& value : object.value(QStringLiteral("messagebuttons")).toArray()) {
        const QJsonObject button = value.toObject();
        // Entries that are no object or have fewer than three keys are left out. Keys missing from
        // the rest become empty texts, and a missing position becomes (0, 0).
        if (!value.isObject() || button.size() < 3)
            continue;
        updateMessage.buttons.append({button.value(QStringLiteral("label")).toString(),
                                      button.value(QStringLiteral("action")).toString(),
                                      button.value(QStringLiteral("role")).toString(),
                                      button.value(QStringLiteral("url")).toString(),
                                      button.value(QStringLiteral("style")).toString(),
                                      parsePosition(button.value(QStringLiteral("pos")).toString())});
    }

    skipPlatformAdjust = object.value(QStringLiteral("skipplatformadjust")).toBool();
    // copyFiles is replaced only when the reply asks for a temporary copy; otherwise the list
    // keeps what it held.
    if (object.value(QStringLiteral("needstempcopy")).toBool()) {
        copyFiles.clear();
        for (const QJsonValue& value : object.value(QStringLiteral("copyfiles")).toArray())
            copyFiles.append(value.toString());
    }

    downloadEntries.clear();
    for (const QJsonValue& value : object.value(QStringLiteral("installerfiles")).toArray()) {
        const QJsonArray installer = value.toArray();
        // An installer needs exactly four values: path, checksum, arguments and expected exit
        // code. An exit code that is no whole number is read as 0.
        if (!value.isArray() || installer.size() != 4)
            continue;
        DownloadEntry entry;
        entry.file.path = installer.at(0).toString();
        entry.file.checksum = installer.at(1).toString();
        entry.isInstaller = true;
        entry.installerArguments = installer.at(2).toString();
        entry.expectedExitCode = installer.at(3).toInt(0);
        downloadEntries.push_back(entry);
    }

    updateFiles.clear();
    updateLinks.clear();
    deleteFiles.clear();
    for (const QJsonValue& value : object.value(QStringLiteral("updatefiles")).toArray()) {
        const QJsonArray file = value.toArray();
        if (!value.isArray() || file.size() < 2)
            continue;
        const QString path = file.at(0).toString();
        const QString checksum = file.at(1).toString();
        // The kind counts only when the entry has exactly three values. With two, four or more it
        // stays empty, and the entry is an ordinary file.
        const QString kind = file.size() == 3 ? file.at(2).toString() : QString();
        if (kind == QLatin1String("link"))
            updateLinks.push_back({path, checksum});
        else if (kind == QLatin1String("delete"))
            deleteFiles.push_back({path, checksum, false});
        else
            updateFiles.push_back(
                {path, checksum, kind == QLatin1String("main"), kind == QLatin1String("executable")});
    }
}

void AutoUpdater::handleImageReply(QNetworkReply* reply, const QUrl& url, int index, int batch)
{
    reply->deleteLater();
    // The reply is already scheduled for deletion at this point, so an outdated one is still
    // cleaned up.
    if (batch != imageBatch)
        return;
    if (reply->error() == QNetworkReply::NoError) {
        QByteArray bytes = serviceReplyBody(reply);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // Data that can't be decoded puts a null image under this address.
        updateMessage.images.insert(url, reader.read());
    }
    // Ticked off after a failed download too, so one missing picture doesn't hold back the whole
    // offer.
    if (index >= 0 && index < int(imageFetched.size()))
        imageFetched[size_t(index)] = true;
    finalizeUpdateMessage();
}

void AutoUpdater::finalizeUpdateMessage()
{
    // Called after each picture, but only the last one gets past this loop: with two slots, [true,
    // false] returns and [true, true] announces the offer.
    for (bool fetched : imageFetched) {
        if (!fetched)
            return;
    }
    emit updateAvailable(updateMessage);
}

void AutoUpdater::fetchChangelog()
{
    changelogManager = new QNetworkAccessManager(this);
    QUrl url;
    // The address named in the reply is preferred. Otherwise the page is guessed on the update
    // server, which gives an invalid URL if no server is set; request() then refuses it.
    if (!rawChangelogUrl.isEmpty()) {
        url = QUrl(rawChangelogUrl);
    } else {
        url = makerUrl(QStringLiteral("/changelog.html"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("beta"), QStringLiteral("false"));
        url.setQuery(query);
    }
    // Added to whatever query the address has by now, so the server can tell which version the
    // user comes from.
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("version"), RunningVersion);
    url.setQuery(query);
    connect(changelogManager, &QNetworkAccessManager::finished, this, &AutoUpdater::handleChangelogReply);
    QString refusal;
    // The reply isn't kept, because the manager's finished signal hands it to
    // handleChangelogReply. Only a refusal, for which no signal comes, has to be shown here.
    if (!request(changelogManager, url.toString(QUrl::FullyEncoded), Fetch::Changelog, &refusal)) {
        QUrl link = changelogUrl.isEmpty() ? makerUrl(QStringLiteral("/changelog.php")) : QUrl(changelogUrl);
        setChangeLogText(
            QStringLiteral("<p>%1</p>")
                .arg(tr("Failed to load changelog. It can be found <a href=\"%1\">here</a>.<br><br>Reason: %2")
                         .arg(link.toString().toHtmlEscaped(), refusal.toHtmlEscaped())));
    }
}

void AutoUpdater::handleChangelogReply(QNetworkReply* reply)
{
    reply->deleteLater();
    QString link = changelogUrl;
    if (link.isEmpty()) {
        QUrl url = makerUrl(QStringLiteral("/changelog.php"));
        if (url.isValid()) {
            QUrlQuery query;
            query.addQueryItem(QStringLiteral("beta"), QStringLiteral("false"));
            url.setQuery(query);
        }
        link = url.toString();
    }
    // Escaped because the address goes into an href attribute, where a quote or an ampersand would
    // break the markup.
    link = link.toHtmlEscaped();
    QString text;
    if (reply->error() != QNetworkReply::NoError)
        text = tr("Failed to load changelog. It can be found <a href=\"%1\">here</a>.<br><br>Reason: %2")
                   .arg(link, replyErrorText(reply).toHtmlEscaped());
    else
        text = QString::fromUtf8(serviceReplyBody(reply));
    text = text.trimmed();
    // Reached only by a successful but empty answer, since the failure text is never empty.
    if (text.isEmpty())
        text = tr("No changes found, you can find the full changelog <a href=\"%1\">here</a>.").arg(link);
    setChangeLogText(QStringLiteral("<p>%1</p>").arg(text));
}

void AutoUpdater::setChangeLogText(const QString& html)
{
    changelogView->setHtml(QStringLiteral("<h3>%1</h3>").arg(tr("Changelog")) + html);
}

void AutoUpdater::showLastError()
{
    ErrorDialog dialog(this);
    dialog.setSuppressCallback(true);
    dialog.exec(lastError);
}

void AutoUpdater::handleStatusLink(const QString& link)
{
    if (link == QLatin1String("details"))
        showLastError();
    else
        openWebUrl(makerUrl(QStringLiteral("/download.php")));
}

void AutoUpdater::fail(Error error, bool quiet)
{
    if (quiet)
        qInfo().noquote() << error.errorString();
    else
        qWarning().noquote() << error.errorString();

    QString text = error.htmlMessage();
    // A cancellation is no failure to look into: it gets neither the details button nor the links,
    // and lastError keeps the previous error.
    if (error.type() != Error::Cancelled) {
        lastError = error;
        // The button stays hidden until the first real failure, so lastError is filled whenever it
        // can be clicked.
        detailsButton->show();
        text = QStringLiteral("<center>%1<br>%2</center>")
                   .arg(text, tr("Check <a href=\"details\">details</a> or try <a href=\"download\">downloading</a> "
                                 "Mirabo again."));
    }
    finishWithStatus(text, QStringLiteral("failure"), QStringLiteral(":/icons/warning_circle.svg"));
}

void AutoUpdater::showUpToDate(const Error& result)
{
    qInfo().noquote() << result.errorString();
    // Kept for the details, but shown as the good news it is.
    lastError = result;
    // Ends the run in the same way as a failure, so the entry is cancelled here too and the next
    // check makes a new one.
    finishWithStatus(result.htmlMessage(), QStringLiteral("success"), QStringLiteral(":/icons/success.svg"));
}

void AutoUpdater::finishWithStatus(const QString& text, const QString& status, const QString& iconPath)
{
    // Text and values reach the label and the bar through the entry's signals, so they have to be
    // set before the entry is disconnected below.
    progressEntry->setInfoText(text, 0);
    statusIcon->setObjectName(status);
    // Style rules that select by object name are not applied again when the name changes.
    // Unpolishing and polishing makes the style look at the icon afresh.
    statusIcon->style()->unpolish(statusIcon);
    statusIcon->style()->polish(statusIcon);
    statusIcon->setIconPath(iconPath);
    mainButton->setText(tr("Close"));
    mainButton->setEnabled(true);
    progressEntry->setRange(0, 1);
    progressEntry->setValue(1);
    // Whatever still runs sees the cancellation and stops without a second
    // report.
    disconnect(progressEntry, nullptr, nullptr, nullptr);
    // Disconnected first, because the canceled handler calls fail(), which would lead straight
    // back here.
    progressEntry->cancel();
    updateDataDir.reset();
}

void AutoUpdater::closeEvent(QCloseEvent* event)
{
    // A disabled main button marks a phase that must not be interrupted, so closing the window by
    // other means is turned down too.
    if (!mainButton->isEnabled()) {
        event->ignore();
        return;
    }
    if (!updateFinished) {
        // For a run still going on, this triggers the canceled handler, which reports the
        // cancellation and aborts the query. After a finished check the entry is already
        // disconnected and nothing is reported again.
        progressEntry->cancel();
        if (installerProcess)
            releaseInstaller();
    }
    // The QWidget version is called on purpose: QDialog::closeEvent calls reject(), which here
    // calls close() and would come back to this method.
    QWidget::closeEvent(event);
    updateDataDir.reset();
    if (updateFinished)
        emit finishedUpdating(sceneToReopen, applicationPath, updateMode);
    else if (updateMode)
        QCoreApplication::quit();
}

void AutoUpdater::reject()
{
    // Escape reaches a dialog through reject(), which would normally hide it without a close
    // event. Going through close() applies the rules of closeEvent, including the refusal while
    // the main button is disabled.
    close();
}

void AutoUpdater::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The constructor sets WA_ShowWithoutActivating, so the window has to be activated and raised
    // by hand once it is shown.
    activateWindow();
    raise();
}

void AutoUpdater::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
}
