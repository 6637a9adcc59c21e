#include "framework/core/settingsstore.h"

#include "framework/core/ovassert.h"

#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {
constexpr qsizetype maxValueLength = 100000;

// Why a settings file cannot be read, or empty when it can (or does not
// exist yet). Follows links, as reading would.
QString unreadableReason(const QString& fileName)
{
    struct stat info;
    if (::stat(QFile::encodeName(fileName).constData(), &info) != 0)
        return QString();
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("it is a folder");
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("it is not a regular file");
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    // QSettings reads INI files as 8-bit text. A file saved as UTF-16 (as
    // some editors do) would come back with a NUL between every two
    // characters of each key, and the first write would put those mangled
    // keys back in place of the user's: such a file is left as it is.
    const QByteArray head = file.read(2);
    if (head.startsWith("\xff\xfe") || head.startsWith("\xfe\xff"))
        return QStringLiteral("it is UTF-16 text; saved as UTF-8 it can be read");
    // Without a byte order mark, the first character of the text shows it:
    // one half of it is a NUL.
    if (head.size() >= 2 && (head.at(0) == '\0') != (head.at(1) == '\0'))
        return QStringLiteral("it looks like UTF-16 text; saved as UTF-8 it can be read");
    return QString();
}

// A key or section name as Qt's INI writer escapes it: "%XX" and "%UXXXX"
// for characters outside a plain set, "\\" for "/".
QString unescapedIniKey(const QByteArray& escaped)
{
    QString key;
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        const char c = escaped.at(i);
        bool ok = false;
        if (c == '\\') {
            key += QLatin1Char('/');
        } else if (c == '%' && escaped.mid(i + 1, 1) == "U") {
            const ushort unicode = escaped.mid(i + 2, 4).toUShort(&ok, 16);
            key += ok ? QChar(unicode) : QLatin1Char('%');
            i += ok ? 5 : 0;
        } else if (c == '%') {
            const uchar byte = uchar(escaped.mid(i + 1, 2).toUShort(&ok, 16));
            key += ok ? QChar(byte) : QLatin1Char('%');
            i += ok ? 2 : 0;
        } else {
            key += QLatin1Char(c);
        }
    }
    return key;
}

// Whether QSettings reads the text `raw` of a value as something else than
// it says: a size, point or rectangle whose numbers are no integers becomes
// zeros, a stored variant it cannot read becomes nothing (`read`).
bool isUnreadable(const QByteArray& raw, const QVariant& read)
{
    static const std::pair<QByteArray, qsizetype> geometry[] = {{"@Size(", 2}, {"@Point(", 2}, {"@Rect(", 4}};
    for (const auto& [prefix, count] : geometry) {
        if (!raw.startsWith(prefix) || !raw.endsWith(')'))
            continue;
        const QList<QByteArray> numbers = raw.mid(prefix.size(), raw.size() - prefix.size() - 1).split(' ');
        // Another count is read as text, which no setting of the kind takes.
        if (numbers.size() != count)
            return false;
        for (const QByteArray& number : numbers) {
            bool ok = false;
            number.toInt(&ok);
            if (!ok)
                return true;
        }
        return false;
    }
    return (raw.startsWith("@Variant(") || raw.startsWith("@DateTime(")) && !read.isValid();
}

// Whether changes could be written: the file, or for a new file its folder
// (or the nearest folder that exists, which the first write creates below).
bool isWritable(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (info.exists())
        return info.isWritable();
    QDir folder = info.absoluteDir();
    while (!folder.exists() && !folder.isRoot())
        folder.setPath(QFileInfo(folder.absolutePath()).absolutePath());
    return QFileInfo(folder.absolutePath()).isWritable();
}
} // namespace

SettingsStore::SettingsStore(QObject* parent)
    : QObject(parent)
{
    open(Settings::defaultFilePath());
    keepUnreadableTexts();
    // Only the program's own file is written back; a file that cannot take
    // the changes must say so at once, not when they are lost.
    if (m_settings && m_problem.isEmpty() && !isWritable(m_fileName)) {
        m_problem =
            QStringLiteral("The settings file %1 cannot be written: changed settings will not be saved.")
                .arg(m_fileName);
    }
    if (!m_problem.isEmpty())
        qWarning().noquote() << m_problem;
}

SettingsStore::SettingsStore(QObject* parent, const QString& fileName)
    : QObject(parent)
{
    open(fileName);
}

SettingsStore::~SettingsStore()
{
    // Qt writes at destruction only what changed since its last attempt: a
    // change that an earlier failed write left behind would be lost unsaid.
    if (m_settings)
        sync();
}

void SettingsStore::open(const QString& fileName)
{
    m_fileName = QFileInfo(fileName).absoluteFilePath();
    const QString reason = unreadableReason(m_fileName);
    if (!reason.isEmpty()) {
        m_problem = QStringLiteral("The settings file %1 cannot be read (%2): starting with default settings, "
                                   "which will not be saved.")
                        .arg(m_fileName, reason);
        return;
    }

    m_settings = std::make_unique<Settings>(m_fileName);
    watch(m_settings.get());
    if (m_settings->status() == QSettings::FormatError) {
        m_damaged = true;
        m_problem = QStringLiteral("The settings file %1 is damaged: what could not be read is left at its "
                                   "default.")
                        .arg(m_fileName);
    }
    validateSettings();
    findUnreadableValues();
}

void SettingsStore::findUnreadableValues()
{
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QString section;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith('[')) {
            section = unescapedIniKey(line.mid(1, line.indexOf(']') - 1));
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        QByteArray value = line.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        if (equals <= 0 || !value.startsWith('@'))
            continue;
        // Keys of the section [General] stand in no group.
        const QString name = unescapedIniKey(line.left(equals).trimmed());
        const QString key = section.isEmpty() || section == QLatin1String("General")
                                ? name
                                : section + QLatin1Char('/') + name;
        if (isUnreadable(value, m_settings->QSettings::value(key)))
            m_unreadable.insert(key, QString::fromUtf8(value));
    }
}

void SettingsStore::keepUnreadableTexts()
{
    // QSettings writes every value as it read it: the next write of any
    // change would put zeros or nothing in place of the text. As text, the
    // value stays what the file says (marked as text by a second "@"), and
    // is refused again at the next start.
    if (!m_settings)
        return;
    for (auto it = m_unreadable.constBegin(); it != m_unreadable.constEnd(); ++it)
        m_settings->QSettings::setValue(it.key(), it.value());
}

void SettingsStore::set(const QString& key, const QVariant& value)
{
    m_unreadable.remove(Settings::storageKey(key));
    if (m_settings)
        m_settings->setValue(key, value);
    else if (!m_memorySetsBlocked)
        m_memory.insert(Settings::storageKey(key), value);
}

QVariant SettingsStore::get(const QString& key) const
{
    if (const auto unreadable = m_unreadable.constFind(Settings::storageKey(key)); unreadable != m_unreadable.constEnd())
        return QVariant::fromValue(UnreadableSettingValue{*unreadable});
    if (m_settings)
        return m_settings->value(key, QVariant());
    return m_memory.value(Settings::storageKey(key));
}

void SettingsStore::remove(const QString& key)
{
    m_unreadable.remove(Settings::storageKey(key));
    if (m_settings)
        m_settings->remove(key);
    else
        m_memory.remove(Settings::storageKey(key));
}

void SettingsStore::clear()
{
    m_unreadable.clear();
    if (m_settings)
        m_settings->clear();
    else
        m_memory.clear();
}

void SettingsStore::blockSets(bool block)
{
    if (m_settings)
        m_settings->blockSets(block);
    m_memorySetsBlocked = block;
}

void SettingsStore::sync()
{
    if (!m_settings)
        return;
    m_settings->sync();
    checkWrite();
}

void SettingsStore::setWriteFailureHandler(WriteFailureHandler handler)
{
    m_writeFailureHandler = std::move(handler);
}

void SettingsStore::watch(Settings* settings)
{
    settings->installEventFilter(this);
}

bool SettingsStore::eventFilter(QObject* watched, QEvent* event)
{
    // The write Qt posts after a change goes through sync(), so that its
    // result is checked like any other. Queued: a failed write replaces the
    // object that is receiving this very event.
    if (m_settings && watched == m_settings.get() && event->type() == QEvent::UpdateRequest) {
        QMetaObject::invokeMethod(this, [this] { sync(); }, Qt::QueuedConnection);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void SettingsStore::checkWrite()
{
    if (m_settings->status() != QSettings::AccessError) {
        if (!m_writeProblem.isEmpty()) {
            qInfo().noquote() << QStringLiteral("The settings file %1 has been written again.").arg(m_fileName);
            m_writeProblem.clear();
        }
        return;
    }

    // QSettings keeps an access error for good, so its status cannot tell
    // about the next write. A new object on the same file shares the values
    // that Qt has not written yet (while the old one still holds them), so
    // they go with the next write, and its status is that write's alone.
    auto fresh = std::make_unique<Settings>(m_fileName);
    fresh->blockSets(m_settings->setsBlocked());
    watch(fresh.get());
    m_settings = std::move(fresh);

    // A file known from the start to be unwritable was reported then; a run
    // of failures is reported once, not at every change.
    if (!m_problem.isEmpty() || !m_writeProblem.isEmpty())
        return;
    m_writeProblem = QStringLiteral("Could not write the settings file %1: the changed settings "
                                    "are kept and written with the next change.")
                         .arg(m_fileName);
    OV_LOG_FAILURE_WARNING(m_writeProblem);
    if (m_writeFailureHandler)
        m_writeFailureHandler(m_writeProblem);
}

QString SettingsStore::fileName() const
{
    return m_fileName;
}

void SettingsStore::validateSettings()
{
    if (!m_settings)
        return;
    qInfo().nospace().noquote() << "Reading settings from " << m_settings->fileName();
    // allKeys() lists the keys as stored, with "_" already in place of spaces;
    // read and remove them through QSettings so they are taken literally.
    const QStringList keys = m_settings->allKeys();
    for (const QString& key : keys) {
        const QVariant value = m_settings->QSettings::value(key);
        if (value.typeId() == QMetaType::QString && value.toString().size() > maxValueLength) {
            OV_LOG_FAILURE_WARNING(
                QStringLiteral("Deleted setting ") + key
                + QStringLiteral(" as its value was longer than 100000. This can happen when "
                                 "strings contain non-ascii characters and the settings file "
                                 "has been read by an old version."));
            m_settings->QSettings::remove(key);
        }
    }
}

QStringList SettingsStore::childKeys(const QString& group) const
{
    const QString prefix = group + QLatin1Char('/');
    const QStringList all = m_settings ? m_settings->allKeys() : m_memory.keys();
    QStringList keys;
    for (const QString& key : all)
        if (key.startsWith(prefix) && key.indexOf(QLatin1Char('/'), prefix.size()) < 0)
            keys.append(key.mid(prefix.size()));
    return keys;
}
