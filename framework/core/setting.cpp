/*
 * Holds one option's current and default value and judges whether a value from outside fits it. An
 * object registers itself in init(), and from then on set(), setDefault() and remove() only
 * forward its key to SettingsHandler, which calls back into setInternal() to change the value.
 * check() is the strict path for values from a file or the command line: it leaves the object
 * alone and returns a converted copy, made with the helpers for numbers, booleans and enumerators.
 * setInternal() is the looser path, which relies on Qt's own conversion.
 */
#include "framework/core/setting.h"

#include "framework/core/settingshandler.h"
#include "framework/core/settingsstoreinterface.h"

#include <QColor>
#include <QDebug>
#include <QMetaEnum>
#include <QSize>

#include <cfloat>
#include <climits>
#include <cmath>
#include <optional>

namespace {

bool isText(const QVariant& value)
{
    return value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray;
}

bool isIntegerType(int typeId)
{
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

bool isNumberType(int typeId)
{
    return isIntegerType(typeId) || typeId == QMetaType::Double || typeId == QMetaType::Float;
}

// A number from a file or the command line. Qt's own conversions take
// "banana" as true and "nan" or "1e308" as numbers; a setting must not.
std::optional<double> toNumber(const QVariant& value)
{
    // Stays false for a type that no branch below handles, so a list or a colour ends as no
    // number.
    bool ok = false;
    double number = 0;
    if (isText(value))
        number = value.toString().trimmed().toDouble(&ok);
    else if (value.typeId() == QMetaType::Bool)
        return std::nullopt;
    else if (isNumberType(value.typeId()))
        number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

std::optional<bool> toBool(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // Stays empty for a double, so not even 1.0 counts as a boolean. Of the integers only 1 and 0
    // match below; 2 is refused.
    QString text;
    if (isText(value))
        text = value.toString().trimmed().toLower();
    else if (isIntegerType(value.typeId()))
        text = value.toString();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    return std::nullopt;
}

// The range of an integer type, as doubles (exact enough for a bound check).
std::pair<double, double> integerRange(int typeId)
{
    switch (typeId) {
    case QMetaType::Int: return {double(INT_MIN), double(INT_MAX)};
    case QMetaType::UInt: return {0.0, double(UINT_MAX)};
    case QMetaType::Short: return {double(SHRT_MIN), double(SHRT_MAX)};
    case QMetaType::UShort: return {0.0, double(USHRT_MAX)};
    case QMetaType::Long: return {double(LONG_MIN), double(LONG_MAX)};
    case QMetaType::ULong: return {0.0, double(ULONG_MAX)};
    case QMetaType::ULongLong: return {0.0, double(ULLONG_MAX)};
    // Serves LongLong, the one integer type without a case of its own.
    default: return {double(LLONG_MIN), double(LLONG_MAX)};
    }
}

// An enumerator by its name (as settings store them) or its number; only
// values the enumeration has.
std::optional<QVariant> toEnum(const QVariant& value, QMetaType type)
{
    const QMetaObject* owner = type.metaObject();
    QByteArray name = type.name();
    // The meta object knows its enumerators without their scope: "Setting::Type" becomes "Type". A
    // name without a colon stays whole, as lastIndexOf() then gives -1.
    name = name.mid(name.lastIndexOf(':') + 1);
    const int index = owner ? owner->indexOfEnumerator(name.constData()) : -1;
    // An enumeration unknown to the meta object cannot be checked for its members, and one of
    // another size than int cannot be read through the int pointer below. Both get Qt's plain
    // conversion.
    if (index < 0 || type.sizeOf() != int(sizeof(int))) {
        QVariant converted = value;
        if (!converted.convert(type))
            return std::nullopt;
        return converted;
    }
    const QMetaEnum enumeration = owner->enumerator(index);
    int number = 0;
    bool known = false;
    if (value.metaType() == type) {
        number = *static_cast<const int*>(value.constData());
        known = true;
    } else if (isText(value)) {
        const QByteArray text = value.toString().trimmed().toUtf8();
        number = enumeration.keyToValue(text.constData(), &known);
        // Text that is no enumerator's name may still be its number: "2" is taken, "2.5" is not.
        // The bound is tested before the cast, since a double beyond the range of int must not be
        // cast to it.
        if (!known) {
            const std::optional<double> asNumber = toNumber(value);
            known = asNumber && *asNumber == std::trunc(*asNumber) && std::abs(*asNumber) <= INT_MAX;
            number = known ? int(*asNumber) : 0;
        }
    } else if (isIntegerType(value.typeId())) {
        number = value.toInt(&known);
    }
    // valueToKey() gives null for a number without an enumerator, so 7 is refused for
    // Setting::Type, which ends at 2.
    if (!known || !enumeration.valueToKey(number))
        return std::nullopt;
    // Built with the enumeration's own type instead of int, so that the result has the same type
    // as the setting's default.
    return QVariant(type, &number);
}

} // namespace

Setting::Setting(const QString& name, const QVariant& defaultValue, Setting::Type type,
                 Setting::Sensitivity sensitivity, const QString& group,
                 QHash<QString, QVariant> metadata)
{
    init(name, defaultValue, type, sensitivity, group, std::move(metadata));
}

Setting::~Setting()
{
    // The registry may already be gone. While it deletes the settings itself, removeSetting()
    // returns at once, so its table is not touched from here.
    if (SettingsHandler::instance)
        SettingsHandler::instance->removeSetting(this);
}

void Setting::init(const QString& name, const QVariant& defaultValue, Setting::Type type,
                   Setting::Sensitivity sensitivity, const QString& group,
                   QHash<QString, QVariant> metadata)
{
    m_name = name;
    m_group = group;
    m_value = defaultValue;
    m_default = defaultValue;
    m_type = type;
    m_sensitivity = sensitivity;
    m_metadata = std::move(metadata);
    m_key = group.isEmpty() ? name : group + QLatin1Char('/') + name;

    // Without a registry the object keeps its default, but it is not registered.
    if (!SettingsHandler::instance) {
        qCritical() << "SettingsHandler needs to be created before the creation of a Setting";
        return;
    }
    // Must stay last: addSetting() reads the key, default, type and metadata, and may emit
    // changed() with the stored value before it returns.
    SettingsHandler::instance->addSetting(this);
}

std::unique_ptr<Setting> Setting::create(const QString& name, const QVariant& defaultValue,
                                         Setting::Type type, Setting::Sensitivity sensitivity,
                                         const QString& group, QHash<QString, QVariant> metadata)
{
    return std::make_unique<Setting>(name, defaultValue, type, sensitivity, group,
                                     std::move(metadata));
}

void Setting::set(const QVariant& value)
{
    // m_value is not touched here. The registry calls setInternal() on the objects of the key,
    // this one included, and writes once if one of them changed.
    if (SettingsHandler::instance)
        SettingsHandler::instance->setValue(m_key, value);
}

void Setting::setDefault(const QVariant& value)
{
    if (SettingsHandler::instance)
        SettingsHandler::instance->setDefault(m_key, value);
}

void Setting::remove()
{
    if (SettingsHandler::instance)
        SettingsHandler::instance->removeValue(m_key);
}

bool Setting::setInternal(const QVariant& newValue)
{
    // SettingsHandler::setValue() writes only when some object returns true, so an equal value
    // causes neither a signal nor a write.
    if (m_value == newValue)
        return false;

    const QVariant oldValue = m_value;
    // No conversion is needed when there is no type to keep yet, when the types agree, or when a
    // setting without a default goes back to being undecided through an empty value.
    const bool takeAsIs = !m_value.metaType().isValid()
                          || m_value.metaType() == newValue.metaType()
                          || (!newValue.metaType().isValid() && !m_default.metaType().isValid());
    if (takeAsIs) {
        m_value = newValue;
        emit changed(oldValue, m_value);
        return true;
    }

    // Text read from the settings file becomes an integer, a boolean, a colour
    // or an enumeration value here; what cannot be converted is refused.
    QVariant converted = newValue;
    // convert() works in place and loses the content when it fails, so it runs on a copy and
    // m_value survives a refusal.
    if (!converted.convert(m_value.metaType()))
        return false;
    // "5" read back for a value of 5 is no change.
    if (converted == oldValue)
        return false;
    m_value = converted;
    emit changed(oldValue, m_value);
    return true;
}

QHash<QString, QVariant> Setting::typed(QMetaType::Type type, QHash<QString, QVariant> metadata)
{
    // Replaces a "type" entry the caller may have passed. It is stored as an int because
    // valueType() reads it back with toInt().
    metadata.insert(QStringLiteral("type"), int(type));
    return metadata;
}

QMetaType Setting::valueType() const
{
    // A setting without a default (a window's stored geometry, a consent not
    // given yet) may still name the type its values must have.
    return m_default.isValid()
        ? m_default.metaType()
        : QMetaType(m_metadata.value(QStringLiteral("type"), int(QMetaType::UnknownType)).toInt());
}

// Booleans, numbers and enumerations have their own rules; other types fall through to Qt's
// conversion at the end. An empty {} means Invalid, the initial fit of CheckedValue.
Setting::CheckedValue Setting::check(const QVariant& value) const
{
    const QMetaType type = valueType();
    // Has to come before the test for an untyped setting, which would otherwise accept the
    // unreadable marker as its value.
    if (!value.isValid() || value.metaType() == QMetaType::fromType<UnreadableSettingValue>())
        return {};
    if (!type.isValid())
        return {value, Fit::Fits};

    const int typeId = type.id();
    if (typeId == QMetaType::Bool) {
        const std::optional<bool> flag = toBool(value);
        return flag ? CheckedValue{*flag, Fit::Fits} : CheckedValue{};
    }

    if (isNumberType(typeId)) {
        std::optional<double> number = toNumber(value);
        if (!number)
            return {};
        const bool integer = isIntegerType(typeId);
        // A fraction is refused, not rounded: "2.0" is a valid integer, "2.5" is not.
        if (integer && *number != std::trunc(*number))
            return {};
        Fit fit = Fit::Fits;
        const QVariant minimum = m_metadata.value(QStringLiteral("min"));
        const QVariant maximum = m_metadata.value(QStringLiteral("max"));
        // Clamping comes before the type's own range is tested. For an int with a "max" of 100,
        // "5e9" becomes 100 and Clamped; without a "max" it exceeds INT_MAX and is refused below.
        if (minimum.isValid() && *number < minimum.toDouble()) {
            number = minimum.toDouble();
            fit = Fit::Clamped;
        } else if (maximum.isValid() && *number > maximum.toDouble()) {
            number = maximum.toDouble();
            fit = Fit::Clamped;
        }
        if (integer) {
            const auto [low, high] = integerRange(typeId);
            if (*number < low || *number > high)
                return {};
            // A choice among listed options is stored as the option's index.
            const QVariantList options = m_metadata.value(QStringLiteral("options")).toList();
            // Options that are lists themselves are not chosen by index, so they set no bound
            // here. With three plain options 0 to 2 pass and 3 is refused.
            const bool indexed = !options.isEmpty() && options.first().typeId() != QMetaType::QVariantList;
            if (indexed && (*number < 0 || *number >= options.size()))
                return {};
        } else if (typeId == QMetaType::Float && std::abs(*number) > FLT_MAX) {
            // 1e39 is finite as a double but larger than any finite float.
            return {};
        }
        QVariant result(*number);
        // Numbers above LLONG_MAX do not fit a qlonglong, so this type has its own cast.
        if (typeId == QMetaType::ULongLong)
            result = QVariant(qulonglong(*number));
        else if (integer)
            result = QVariant(qlonglong(*number));
        // Brings the number to the exact type of the setting, which setInternal() can then take
        // over without converting again.
        if (!result.convert(type))
            return {};
        return {result, fit};
    }

    // Must come before the general conversion, which does not check that a number belongs to an
    // enumerator.
    if (type.flags().testFlag(QMetaType::IsEnumeration)) {
        const std::optional<QVariant> enumerator = toEnum(value, type);
        return enumerator ? CheckedValue{*enumerator, Fit::Fits} : CheckedValue{};
    }

    QVariant converted = value;
    if (value.metaType() != type && !converted.convert(type))
        return {};
    // A colour nobody can name, or a size below zero where a real size is
    // expected, is no value.
    if (typeId == QMetaType::QColor && !converted.value<QColor>().isValid())
        return {};
    // Where the default is itself an invalid size such as QSize(-1, -1), a negative size is let
    // through.
    if (typeId == QMetaType::QSize && m_default.toSize().isValid() && !converted.toSize().isValid())
        return {};
    return {converted, Fit::Fits};
}
