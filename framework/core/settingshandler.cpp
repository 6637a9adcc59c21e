#include "framework/core/settingshandler.h"

#include "framework/core/ovassert.h"
#include "framework/core/savefile.h"
#include "framework/core/settings.h"
#include "framework/core/settingsstore.h"
#include "framework/core/versionutils.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>

#include <utility>

SettingsHandler* SettingsHandler::instance = nullptr;

namespace {

const QString versionKey = QStringLiteral("General Settings/Version");

QVariant keepFromValue(const QString&, const QVariant& fromValue, const QString&,
                       const QString&, const QVariant&, const QString&)
{
    return fromValue;
}

// A value as a warning shows it: a hostile file may hold megabytes.
QString shownValue(const QVariant& value)
{
    constexpr qsizetype maxShown = 80;
    QString text = value.typeId() == QMetaType::QStringList ? value.toStringList().join(QStringLiteral(", "))
                   : value.metaType() == QMetaType::fromType<UnreadableSettingValue>()
                       ? value.value<UnreadableSettingValue>().text
                       : value.toString();
    if (text.isEmpty() && value.isValid() && !value.canConvert<QString>())
        text = QString::fromLatin1(value.typeName());
    if (text.size() > maxShown)
        text = text.left(maxShown) + QStringLiteral("...");
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

SettingsHandler::SettingsHandler(SettingsStoreInterface* store, const QString& programVersion)
    : m_programVersion(programVersion)
    , m_store(store)
{
    m_storedVersion = m_store->get(versionKey).toString();
    watchStore();
}

SettingsHandler::SettingsHandler(const QString& programVersion)
    : m_programVersion(programVersion)
{
    // The store cleans out over-long values as it opens the file.
    m_store = new SettingsStore(this);
    m_storedVersion = m_store->get(versionKey).toString();
    watchStore();
}

SettingsHandler::~SettingsHandler()
{
    // The store may outlive this object's signals (it is a child, or the
    // caller's); its last write is only logged.
    m_store->setWriteFailureHandler({});
    m_destroying = true;
    // An object may be listed once only, but collect them first anyway: the
    // table must not change while they go.
    QSet<Setting*> remaining;
    for (const QList<Setting*>& objects : std::as_const(m_settings))
        for (Setting* setting : objects)
            remaining.insert(setting);
    m_settings.clear();
    qDeleteAll(remaining);
    if (instance == this)
        instance = nullptr;
}

void SettingsHandler::addSetting(Setting* setting)
{
    const QString key = setting->getKey();
    QVariant value;
    const auto existing = m_settings.constFind(key);
    if (existing != m_settings.constEnd() && !existing->isEmpty()) {
        // The first declaration of a key fixes its default for all others.
        // A key is meant to be declared once, where every user reaches it;
        // an object that shares it must agree, or the later one's default
        // would be dropped without a word.
        const Setting* first = existing->first();
        OV_ASSERT(first->getDefault() == setting->getDefault()
                      && first->getDefault().metaType() == setting->getDefault().metaType()
                      && first->valueType() == setting->valueType() && first->getType() == setting->getType(),
                  QStringLiteral("The setting '%0' was declared again with another default or type.").arg(key));
        setting->m_default = first->getDefault();
        value = first->get();
    } else {
        const bool newSettingsAllowed = setting->getType() == Setting::Internal || m_recreating
                                        || !m_allowedObjects.isEmpty() || m_setupOpen;
        OV_ASSERT(newSettingsAllowed,
                  QStringLiteral("The setting '%0' was added after adding new settings was "
                                 "disallowed.")
                      .arg(key));
        const auto override = m_overrides.constFind(Settings::storageKey(key));
        if (override != m_overrides.constEnd()) {
            const QString overrideValue = override->value;
            m_overrides.erase(override);
            applyOverride(setting, overrideValue);
        }
        value = checkedStoredValue(setting, migrateValue(setting, m_storedVersion, m_store), QString());
    }

    m_settings[key].append(setting);
    if (value.isValid())
        setting->setInternal(value);
}

void SettingsHandler::applyOverride(Setting* setting, const QString& value)
{
    // A value from the command line that the setting cannot take is refused
    // as a whole; the stored value stays.
    const Setting::CheckedValue checked = setting->check(value);
    if (checked.fit == Setting::Fit::Invalid) {
        warnOnce(QStringLiteral("Invalid value for %1: %2").arg(setting->getName(), shownValue(value)));
        m_refusedOverrides.append(setting->getKey());
        return;
    }
    if (checked.fit == Setting::Fit::Clamped) {
        warnOnce(QStringLiteral("Value %1 for %2 is out of range: %3 is used.")
                     .arg(shownValue(value), setting->getName(), shownValue(checked.value)));
    }
    writeValue(setting->getKey(), checked.value, setting->getDefault());
}

QVariant SettingsHandler::checkedStoredValue(const Setting* setting, const QVariant& value,
                                             const QString& fileName) const
{
    if (!value.isValid())
        return value;
    const Setting::CheckedValue checked = setting->check(value);
    const QString where = fileName.isEmpty() ? QStringLiteral("the settings file") : fileName;
    const QString key = setting->getKey();
    if (checked.fit == Setting::Fit::Invalid && !setting->getDefault().isValid()) {
        warnOnce(QStringLiteral("Invalid value for %1 in %2: %3; it is ignored.").arg(key, where, shownValue(value)));
    } else if (checked.fit == Setting::Fit::Invalid) {
        warnOnce(QStringLiteral("Invalid value for %1 in %2: %3; the default %4 is used.")
                     .arg(key, where, shownValue(value), shownValue(setting->getDefault())));
    } else if (checked.fit == Setting::Fit::Clamped) {
        warnOnce(QStringLiteral("Value %1 for %2 in %3 is out of range: %4 is used.")
                     .arg(shownValue(value), key, where, shownValue(checked.value)));
    }
    return checked.value;
}

void SettingsHandler::warnOnce(const QString& message) const
{
    // The same unfit value is read again whenever its key is declared anew
    // (an internal setting made for one use, the copy kept after the last
    // owner went at closing); one warning per value and source says all
    // there is.
    if (m_warnedValues.contains(message))
        return;
    m_warnedValues.insert(message);
    qWarning().noquote() << message;
}

void SettingsHandler::removeSetting(Setting* setting)
{
    if (m_destroying)
        return;
    const QString key = setting->getKey();
    auto it = m_settings.find(key);
    if (it == m_settings.end() || !it->removeOne(setting) || !it->isEmpty())
        return;

    if (setting->getType() == Setting::Internal) {
        // Forgotten until declared again, which reads the stored value again.
        m_settings.erase(it);
        return;
    }

    // Options and dialog choices stay visible to the settings window, import,
    // export and restore after their last owner went away: keep a copy, which
    // is deleted with the registry.
    m_recreating = true;
    new Setting(setting->getName(), setting->getDefault(), setting->getType(),
                setting->getSensitivity(), setting->getGroup(), setting->getMetadata());
    m_recreating = false;
}

void SettingsHandler::setValue(const QString& key, const QVariant& value)
{
    const auto it = m_settings.constFind(key);
    if (it == m_settings.constEnd())
        return;

    // A receiver of changed() may delete objects of this key.
    QList<QPointer<Setting>> objects;
    for (Setting* setting : *it)
        objects.append(setting);

    QPointer<Setting> lastChanged;
    for (const QPointer<Setting>& setting : std::as_const(objects)) {
        if (setting && setting->setInternal(value))
            lastChanged = setting;
    }
    if (lastChanged)
        writeValue(key, lastChanged->get(), lastChanged->getDefault());
}

void SettingsHandler::setDefault(const QString& key, const QVariant& value)
{
    const QList<Setting*> objects = m_settings.value(key);
    if (objects.isEmpty())
        return;

    bool anyAtDefault = false;
    for (Setting* setting : objects) {
        anyAtDefault = anyAtDefault || setting->isDefault();
        setting->m_default = value;
    }
    // Settings that were at the old default follow the new one; storing their
    // new value removes the key, as it now equals the default.
    if (anyAtDefault)
        setValue(key, value);
}

void SettingsHandler::removeValue(const QString& key)
{
    const QList<Setting*> objects = m_settings.value(key);
    if (objects.isEmpty())
        return;

    m_store->remove(key);
    for (Setting* setting : objects)
        setting->setInternal(setting->getDefault());
}

QVariant SettingsHandler::getValue(const QString& key) const
{
    const QList<Setting*> objects = m_settings.value(key);
    return objects.isEmpty() ? QVariant() : objects.first()->get();
}

QStringList SettingsHandler::storedKeys(const QString& group) const
{
    m_store->sync();
    return m_store->childKeys(group);
}

void SettingsHandler::removeAllValues()
{
    m_store->clear();
    const QHash<QString, QList<Setting*>> all = m_settings;
    for (const QList<Setting*>& objects : all)
        for (Setting* setting : objects)
            setting->setInternal(setting->getDefault());
}

QVariant SettingsHandler::readValue(Setting* setting) const
{
    return m_store->get(setting->getKey());
}

void SettingsHandler::writeValue(Setting* setting)
{
    writeValue(setting->getKey(), setting->get(), setting->getDefault());
}

void SettingsHandler::writeValue(const QString& key, const QVariant& value,
                                 const QVariant& defaultValue)
{
    // The file holds only what differs from the defaults.
    if (value == defaultValue) {
        m_store->remove(key);
        return;
    }

    m_store->set(key, storedForm(key, value));
}

QVariant SettingsHandler::storedForm(const QString& key, const QVariant& value)
{
    if (value.metaType().id() < QMetaType::User)
        return value;
    // The program's own types (enumerations by their names) are stored as
    // text, so that the file stays readable and editable.
    QVariant val = value;
    OV_ASSERT(val.convert(QMetaType(QMetaType::Type::QString)),
              QStringLiteral("The setting '%0' of user type have to have a string converter "
                             "so that the value in the settings file is human readable.")
                  .arg(key));
    return val;
}

void SettingsHandler::watchStore()
{
    m_store->setWriteFailureHandler([this](const QString& problem) { emit storeWriteFailed(problem); });
}

bool SettingsHandler::sync()
{
    m_store->sync();
    return m_store->writeProblem().isEmpty();
}

QString SettingsHandler::storeWriteProblem() const
{
    return m_store->writeProblem();
}

QString SettingsHandler::storeProblem() const
{
    return m_store->problem();
}

void SettingsHandler::blockWrites(bool block)
{
    m_store->blockSets(block);
}

void SettingsHandler::allowNewSettings(QObject* object, bool allow)
{
    if (allow)
        m_allowedObjects.insert(object);
    else
        m_allowedObjects.remove(object);
}

void SettingsHandler::addOverride(const QString& key, const QString& value)
{
    m_overrides.insert(Settings::storageKey(key), Override{key, value});
}

QStringList SettingsHandler::takeUnusedOverrides()
{
    QStringList keys;
    for (const Override& unused : std::as_const(m_overrides))
        keys.append(unused.givenKey);
    keys.sort();
    m_overrides.clear();
    return keys;
}

QStringList SettingsHandler::takeRefusedOverrides()
{
    return std::exchange(m_refusedOverrides, {});
}

void SettingsHandler::finishSettingsSetup()
{
    m_setupOpen = false;
    finishMigrations(m_storedVersion, m_store);
    // A file written by a newer version keeps its newer number.
    if (compareVersions(m_storedVersion, m_programVersion) < 0)
        m_store->set(versionKey, m_programVersion);
}

void SettingsHandler::addMigrator(const QString& fromKey, const QString& toKey,
                                  const QString& version, MigratorFunction function)
{
    m_migrators.insert(toKey, MigratorData{std::move(function), fromKey, toKey, version});
}

void SettingsHandler::addMigrator(const QString& fromKey, const QString& toKey,
                                  const QString& version)
{
    addMigrator(fromKey, toKey, version, keepFromValue);
}

void SettingsHandler::addMigrator(const QString& key, const QString& version,
                                  MigratorFunction function)
{
    addMigrator(key, key, version, std::move(function));
}

void SettingsHandler::addMigrator(const QString& key, const QString& version)
{
    addMigrator(key, key, version, keepFromValue);
}

QVariant SettingsHandler::migrateValue(Setting* setting, const QString& fromVersion,
                                       SettingsStoreInterface* store)
{
    const QString key = setting->getKey();
    // Stored values always win over migrations.
    QVariant result = store->get(key);
    if (!result.isValid()) {
        const auto it = m_migrators.constFind(key);
        // A file without a stored version is older than every version.
        if (it != m_migrators.constEnd() && compareVersions(fromVersion, it->version) < 0) {
            const MigratorData migrator = *it;
            const QVariant fromValue = store->get(migrator.fromKey);
            result = migrator.function(migrator.fromKey, fromValue, fromVersion, key,
                                       setting->get(), m_programVersion);
            if (result.isValid())
                writeValue(key, result, setting->getDefault());
            // Only the registry's own file loses the old key; an imported file
            // is left as it is.
            if (migrator.fromKey != key && fromValue.isValid() && store == m_store)
                m_store->remove(migrator.fromKey);
        }
    }
    m_keysSeen.insert(key);
    return result;
}

void SettingsHandler::finishMigrations(const QString& fromVersion, SettingsStoreInterface* store)
{
    // Same-key migrators whose key nobody declared: give them the stored value
    // and drop the now obsolete key. Moves to another key run only through a
    // declared target.
    const QHash<QString, MigratorData> migrators = m_migrators;
    for (const MigratorData& migrator : migrators) {
        if (m_keysSeen.contains(migrator.toKey)
            || compareVersions(fromVersion, migrator.version) >= 0
            || migrator.fromKey != migrator.toKey)
            continue;
        const QVariant stored = store->get(migrator.toKey);
        migrator.function(migrator.fromKey, stored, m_storedVersion, migrator.toKey, stored,
                          m_programVersion);
        if (stored.isValid() && store == m_store)
            m_store->remove(migrator.toKey);
    }
    m_keysSeen.clear();
}

bool SettingsHandler::hasSensitiveObject(const QList<Setting*>& objects) const
{
    for (const Setting* setting : objects)
        if (setting->getSensitivity() == Setting::Sensitive)
            return true;
    return false;
}

void SettingsHandler::restoreDefaults(const QList<SettingsHandler::RestoreGroupData>& groups)
{
    for (const RestoreGroupData& group : groups) {
        const QList<QString> keys = m_settings.keys();
        for (const QString& key : keys) {
            const QList<Setting*> objects = m_settings.value(key);
            if (objects.isEmpty())
                continue;
            const Setting* first = objects.first();
            if (first->getGroup().startsWith(group.group) && first->getType() == group.type
                && !first->isDefault())
                setValue(key, first->getDefault());
        }
    }
}

QString SettingsHandler::importSettings(const QString& fileName)
{
    // Opening validates the imported file too, which drops over-long values.
    SettingsStore imported(nullptr, fileName);
    QString problem;
    if (!QFileInfo::exists(fileName))
        problem = QStringLiteral("The file %1 does not exist.").arg(fileName);
    else if (!imported.isReadable() || imported.isDamaged())
        problem = QStringLiteral("The file %1 cannot be read as settings.").arg(fileName);
    else if (!imported.get(versionKey).isValid() && !holdsAnySetting(imported))
        problem = QStringLiteral("The file %1 holds no settings of this program.").arg(fileName);
    // The caller tells the user, and the log.
    if (!problem.isEmpty())
        return problem;
    const QString importVersion = imported.get(versionKey).toString();

    const QList<QString> keys = m_settings.keys();
    for (const QString& key : keys) {
        const QList<Setting*> objects = m_settings.value(key);
        if (objects.isEmpty() || hasSensitiveObject(objects))
            continue;
        Setting* setting = objects.last();
        if (setting->getType() != Setting::UserOption)
            continue;
        // Options the file lacks go back to their defaults; one it holds an
        // unfit value for keeps its value (the warning names it).
        const QVariant stored = migrateValue(setting, importVersion, &imported);
        const QVariant value = checkedStoredValue(setting, stored, fileName);
        if (stored.isValid() && !value.isValid())
            continue;
        setValue(key, value.isValid() ? value : setting->getDefault());
    }
    finishMigrations(m_storedVersion, &imported);
    return QString();
}

bool SettingsHandler::holdsAnySetting(const SettingsStoreInterface& store) const
{
    for (auto it = m_settings.constBegin(); it != m_settings.constEnd(); ++it)
        if (store.get(it.key()).isValid())
            return true;
    return false;
}

QString SettingsHandler::exportSettings(const QString& fileName) const
{
    // The INI text is made in a folder of our own: QSettings reads the file
    // it is given before writing it, which never ends on a pipe, and renames
    // over whatever is there, a device included. The chosen path is only
    // ever reached through SaveFile, which replaces nothing but a regular
    // file and opens nothing there but its own new file.
    const QTemporaryDir scratch;
    QByteArray text;
    QString problem;
    if (!scratch.isValid()) {
        problem = scratch.errorString();
    } else {
        const QString madePath = scratch.filePath(QStringLiteral("export.ini"));
        {
            Settings made(madePath);
            for (auto it = m_settings.constBegin(); it != m_settings.constEnd(); ++it) {
                if (it->isEmpty() || hasSensitiveObject(*it))
                    continue;
                const Setting* setting = it->last();
                if (setting->getType() != Setting::UserOption || setting->isDefault())
                    continue;
                // Written as the settings file holds it, so that the export
                // reads and imports like that file.
                made.setValue(it.key(), storedForm(it.key(), setting->get()));
            }
            made.setValue(versionKey, m_programVersion);
            made.sync();
            if (made.status() != QSettings::NoError)
                problem = QStringLiteral("The settings could not be written out.");
        }
        QFile madeFile(madePath);
        if (problem.isEmpty() && !madeFile.open(QIODevice::ReadOnly))
            problem = madeFile.errorString();
        else if (problem.isEmpty())
            text = madeFile.readAll();
    }
    if (problem.isEmpty()) {
        SaveFile file(fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()
            || !file.commit())
            problem = file.errorString();
    }
    // The caller tells the user, and the log.
    return problem;
}
