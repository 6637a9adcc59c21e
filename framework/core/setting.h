#pragma once

#include <QFlags>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

class SettingsHandler;

// One named, persistent option. The subsystem that uses an option declares it
// with a default; the object registers itself with SettingsHandler, which hands
// it the stored value, keeps every object of the same key equal and writes
// changes back. The default fixes the value's type: values read back as text
// from the settings file are converted to it.
class Setting : public QObject
{
    Q_OBJECT

public:
    enum Type {
        Internal = 0,     // state the program keeps for itself
        DialogChoice = 1, // a remembered answer of a question or warning dialog
        UserOption = 2,   // an option shown in the settings window
    };
    Q_ENUM(Type)

    enum Sensitivity {
        NotSensitive = 0,
        // Personal values: left out of settings import and export and of the
        // usage statistics.
        Sensitive = 1,
    };
    Q_ENUM(Sensitivity)

    enum CreateAndConnectOption {
        // Emit changed(default, default) once when nothing was stored, so that
        // the receiver is set up either way.
        NotifyIfDefault = 1,
        // Connect only after the stored value was applied.
        ConnectAfterInit = 2,
    };
    Q_DECLARE_FLAGS(CreateAndConnectOptions, CreateAndConnectOption)

    // Unregistered until init() is called.
    Setting() = default;
    Setting(const QString& name, const QVariant& defaultValue, Setting::Type type,
            Setting::Sensitivity sensitivity, const QString& group = QString(),
            QHash<QString, QVariant> metadata = {});
    ~Setting() override;

    // Two-step declaration: connect to changed() first, then init(), so that
    // the stored value arrives as a signal. Call once per object.
    void init(const QString& name, const QVariant& defaultValue, Setting::Type type,
              Setting::Sensitivity sensitivity, const QString& group = QString(),
              QHash<QString, QVariant> metadata = {});

    static std::unique_ptr<Setting> create(const QString& name, const QVariant& defaultValue,
                                           Setting::Type type, Setting::Sensitivity sensitivity,
                                           const QString& group = QString(),
                                           QHash<QString, QVariant> metadata = {});

    // Declares a setting whose changes drive functor, called in receiver's
    // context; the functor may ignore the signal's arguments.
    template<typename Functor, typename Receiver>
    static std::unique_ptr<Setting> createAndConnect(const QString& name,
                                                     const QVariant& defaultValue,
                                                     Setting::Type type,
                                                     Setting::Sensitivity sensitivity,
                                                     Functor functor, Receiver receiver,
                                                     const QString& group = QString(),
                                                     QHash<QString, QVariant> metadata = {},
                                                     CreateAndConnectOptions options = {})
    {
        auto setting = std::make_unique<Setting>();
        if (!options.testFlag(ConnectAfterInit))
            QObject::connect(setting.get(), &Setting::changed, receiver, functor);
        setting->init(name, defaultValue, type, sensitivity, group, std::move(metadata));
        if (options.testFlag(ConnectAfterInit))
            QObject::connect(setting.get(), &Setting::changed, receiver, functor);
        if (options.testFlag(NotifyIfDefault) && setting->isDefault())
            emit setting->changed(setting->getDefault(), setting->getDefault());
        return setting;
    }

    QVariant get() const { return m_value; }
    template<typename T>
    T get() const
    {
        return m_value.value<T>();
    }

    QVariant getDefault() const { return m_default; }
    bool isDefault() const { return m_value == m_default; }
    QString getName() const { return m_name; }
    QString getGroup() const { return m_group; }
    QString getKey() const { return m_key; }
    Setting::Type getType() const { return m_type; }
    Setting::Sensitivity getSensitivity() const { return m_sensitivity; }
    const QHash<QString, QVariant>& getMetadata() const { return m_metadata; }
    void setMetadata(const QHash<QString, QVariant>& metadata) { m_metadata = metadata; }

    // Changes every object of this key and stores the value. Does nothing when
    // no registry exists or nothing of this key is registered.
    void set(const QVariant& value);
    // Changes the default of every object of this key.
    void setDefault(const QVariant& value);
    // Deletes the stored value; every object of this key returns to its default.
    void remove();

    // How a value from outside (the settings file, the command line, an
    // imported file) fits this setting: converted to the default's type and
    // held to the range of the settings window's editor ("min" and "max"
    // metadata) or to its choices ("options"). A setting without a default
    // takes the type from its "type" metadata (a QMetaType id). Invalid: it
    // cannot be read as the setting's type or names no choice; the value is
    // then empty.
    enum class Fit { Fits, Clamped, Invalid };
    struct CheckedValue
    {
        QVariant value;
        Fit fit = Fit::Invalid;
    };
    CheckedValue check(const QVariant& value) const;
    // The metadata of a setting without a default ("not decided yet") whose
    // values still have a type: they are checked like those of any other.
    static QHash<QString, QVariant> typed(QMetaType::Type type, QHash<QString, QVariant> metadata = {});
    // The type values must have: the default's, else the "type" metadata's;
    // invalid for a setting that takes any value.
    QMetaType valueType() const;

    // Changes this object only, without storing; for SettingsHandler. Keeps the
    // value's type: a value of another type is converted, and refused (false)
    // when it cannot be.
    bool setInternal(const QVariant& newValue);

signals:
    void changed(const QVariant& oldValue, const QVariant& newValue);

private:
    friend class SettingsHandler;

    QString m_name;
    QString m_group;
    QHash<QString, QVariant> m_metadata;
    QString m_key;
    QVariant m_value;
    QVariant m_default;
    Setting::Type m_type = UserOption;
    Setting::Sensitivity m_sensitivity = Sensitive;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(Setting::CreateAndConnectOptions)
