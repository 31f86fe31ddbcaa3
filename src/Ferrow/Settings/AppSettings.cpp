/*
 * Carries settings between typed fields and a key-value store that is asked for whole numbers and
 * texts. FERROW_APP_SETTINGS is expanded here three times: to read each field, to write some of
 * them back, and to define the setters. On the way in, a row's type and its reading tag pick a
 * readSetting overload, which yields the fallback when the stored value does not fit. On the way
 * out, each setter goes through assign, where the field's type picks a stored overload. A new kind
 * of setting therefore needs both overloads, and they must agree on the form.
 */
#include "Ferrow/Settings/AppSettings.h"

#include "RcloneKit/Updates/UpdateState.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <algorithm>
#include <limits>

namespace Ferrow {

namespace {

const QString kTransfers = QStringLiteral("transfers");
const QString kNowOptions = QStringLiteral("nowOptions");
// A marker rather than a setting: any whole number under it tells the constructor that its
// one-time step has been done for this store.
const QString kReportDefault237 = QStringLiteral("reportDefault237");

// --- the stored forms ---------------------------------------------------------------------------

StoredValue stored(bool on)
{
    // A flag is kept as the number 1 or 0 because readFlag asks for it through integer(), and
    // MemoryStore, for one, does not count a bool as a whole number.
    return qint64(on ? 1 : 0);
}
StoredValue stored(int number)
{
    return qint64(number);
}
StoredValue stored(const QString& text)
{
    return text;
}
StoredValue stored(const std::optional<QString>& text)
{
    // No text becomes monostate, which makes the store drop the key. The next load then finds
    // nothing and takes the fallback, whereas an empty text is stored as a text of its own.
    if (!text)
        return std::monostate{};
    return *text;
}
// The JSON is stored as one text, not as a nested object, because readJson gets it back through
// string().
StoredValue storedJson(const QJsonDocument& document)
{
    return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}
StoredValue stored(const QJsonObject& object)
{
    return storedJson(QJsonDocument(object));
}
StoredValue stored(const QJsonArray& array)
{
    return storedJson(QJsonDocument(array));
}
StoredValue stored(const QStringList& list)
{
    return stored(QJsonArray::fromStringList(list));
}
StoredValue stored(const QMap<QString, QString>& map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), it.value());
    return stored(object);
}
StoredValue stored(const QMap<QString, RcloneKit::DetectedAccount>& map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), it.value().toJson());
    return stored(object);
}
// Kept as a word, which readSetting hands to fromWord to get the policy back.
StoredValue stored(RcloneKit::ClashPolicy policy)
{
    return RcloneKit::word(policy);
}
StoredValue stored(const RcloneKit::UploadOptions& options)
{
    return stored(options.toJson());
}
StoredValue stored(const QMap<QString, int>& map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), it.value());
    return stored(object);
}

// --- reading ------------------------------------------------------------------------------------

bool readFlag(const SettingsStore& store, const QString& key, bool fallback)
{
    const auto number = store.integer(key);
    // Any number but 0 counts as on, so a stored 2 reads as true.
    return number ? *number != 0 : fallback;
}

int readInt(const SettingsStore& store, const QString& key, int fallback)
{
    const auto number = store.integer(key);
    // A number past the range of int gives the fallback and is not cut to fit: 3000000000 would
    // turn into another number in the cast.
    if (!number || *number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max())
        return fallback;
    return static_cast<int>(*number);
}

// Unlike readInt, this pulls a number that is out of range to the nearer end. With bounds 1 to 64,
// a stored 3000000000 gives 64 and -5 gives 1. The clamp works on qint64, before the cast, so
// large numbers keep their sign. The fallback is returned as it is, without a clamp.
int readBounded(const SettingsStore& store, const QString& key, int fallback, int low, int high)
{
    const auto number = store.integer(key);
    if (!number)
        return fallback;
    return static_cast<int>(std::clamp<qint64>(*number, low, high));
}

std::optional<QJsonDocument> readJson(const SettingsStore& store, const QString& key)
{
    const auto text = store.string(key);
    if (!text)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return document;
}

bool isWholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    return d == static_cast<double>(static_cast<qint64>(d));
}

bool isUpdateRecord(const QJsonObject& o)
{
    return RcloneKit::UpdateRecord::fromJson(o).has_value();
}

bool isWebFolders(const QJsonArray& array)
{
    for (const QJsonValue& item : array) {
        const QJsonObject o = item.toObject();
        if (!item.isObject() || !o.value(QStringLiteral("label")).isString() ||
            !o.value(QStringLiteral("path")).isString())
            return false;
    }
    return true;
}

// The widths may be any numbers, but the order may name only "size" and "modified". An entry that
// is not a text comes out of toString() empty and so is turned down too.
bool isColumns(const QJsonObject& o)
{
    if (!o.value(QStringLiteral("order")).isArray() || !o.value(QStringLiteral("sizeWidth")).isDouble() ||
        !o.value(QStringLiteral("modifiedWidth")).isDouble())
        return false;
    for (const QJsonValue& column : o.value(QStringLiteral("order")).toArray())
        if (column.toString() != QLatin1String("size") && column.toString() != QLatin1String("modified"))
            return false;
    return true;
}

bool valuesAreObjects(const QJsonObject& o)
{
    for (const QJsonValue& value : o)
        if (!value.isObject())
            return false;
    return true;
}

// Missing text, broken JSON, an array and an object that fails `valid` all give the same empty
// result, so callers need a single fallback.
std::optional<QJsonObject> readObject(const SettingsStore& store, const QString& key,
                                      bool (*valid)(const QJsonObject&))
{
    const auto document = readJson(store, key);
    if (!document || !document->isObject() || !valid(document->object()))
        return std::nullopt;
    return document->object();
}

std::optional<QJsonArray> readArray(const SettingsStore& store, const QString& key)
{
    const auto document = readJson(store, key);
    if (!document || !document->isArray())
        return std::nullopt;
    return document->array();
}

std::optional<QStringList> readStringList(const SettingsStore& store, const QString& key)
{
    const auto array = readArray(store, key);
    if (!array)
        return std::nullopt;
    QStringList list;
    for (const QJsonValue& item : *array) {
        // One wrong item discards the whole list: ["a", 1] gives the fallback and not ["a"], so a
        // setting is never half read.
        if (!item.isString())
            return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

std::optional<QMap<QString, QString>> readStringMap(const SettingsStore& store, const QString& key)
{
    const auto document = readJson(store, key);
    if (!document || !document->isObject())
        return std::nullopt;
    QMap<QString, QString> map;
    const QJsonObject object = document->object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

std::optional<QMap<QString, int>> readIntMap(const SettingsStore& store, const QString& key)
{
    const auto document = readJson(store, key);
    if (!document || !document->isObject())
        return std::nullopt;
    QMap<QString, int> map;
    const QJsonObject object = document->object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const double d = it.value().toDouble();
        if (!isWholeNumber(it.value()) || d < std::numeric_limits<int>::min() ||
            d > std::numeric_limits<int>::max())
            return std::nullopt;
        map.insert(it.key(), static_cast<int>(d));
    }
    return map;
}

// --- the reading column of the table -------------------------------------------------------------

struct Plain {};
// Holds nothing; it is passed so that its type picks the readSetting overload, as the types of
// bounded(), formerly() and checked() do.
constexpr Plain plain;

// Both ends are allowed values, and low must not be above high, which std::clamp requires.
struct Bounded {
    int low;
    int high;
};
Bounded bounded(int low, int high)
{
    return {low, high};
}

// The key a text was stored under before; it is looked up only for reading.
struct Formerly {
    QString key;
};
Formerly formerly(const char* key)
{
    return {QString::fromLatin1(key)};
}

// The template parameter keeps object checks and array checks apart as types, so a check can only
// meet the overload that reads its kind of JSON.
template <typename Json> struct Checked {
    bool (*valid)(const Json&);
};
Checked<QJsonObject> checked(bool (*valid)(const QJsonObject&))
{
    return {valid};
}
Checked<QJsonArray> checked(bool (*valid)(const QJsonArray&))
{
    return {valid};
}

bool readSetting(const SettingsStore& s, const QString& key, bool fallback, Plain)
{
    return readFlag(s, key, fallback);
}
int readSetting(const SettingsStore& s, const QString& key, int fallback, Plain)
{
    return readInt(s, key, fallback);
}
int readSetting(const SettingsStore& s, const QString& key, int fallback, Bounded bounds)
{
    return readBounded(s, key, fallback, bounds.low, bounds.high);
}
QString readSetting(const SettingsStore& s, const QString& key, const QString& fallback, Plain)
{
    return s.string(key).value_or(fallback);
}
QString readSetting(const SettingsStore& s, const QString& key, const QString& fallback, const Formerly& old)
{
    // The present key wins, even with an empty text. The old key counts only when the present one
    // holds no text, and it is left in the store.
    return s.string(key).value_or(s.string(old.key).value_or(fallback));
}
OptionalText readSetting(const SettingsStore& s, const QString& key, const OptionalText& fallback, Plain)
{
    const OptionalText text = s.string(key);
    return text ? text : fallback;
}
QJsonObject readSetting(const SettingsStore& s, const QString& key, const QJsonObject& fallback,
                        Checked<QJsonObject> shape)
{
    return readObject(s, key, shape.valid).value_or(fallback);
}
QJsonArray readSetting(const SettingsStore& s, const QString& key, const QJsonArray& fallback,
                       Checked<QJsonArray> shape)
{
    const auto array = readArray(s, key);
    return array && shape.valid(*array) ? *array : fallback;
}
QStringList readSetting(const SettingsStore& s, const QString& key, const QStringList& fallback, Plain)
{
    return readStringList(s, key).value_or(fallback);
}
TextMap readSetting(const SettingsStore& s, const QString& key, const TextMap& fallback, Plain)
{
    return readStringMap(s, key).value_or(fallback);
}
NumberMap readSetting(const SettingsStore& s, const QString& key, const NumberMap& fallback, Plain)
{
    return readIntMap(s, key).value_or(fallback);
}
ClashPolicy readSetting(const SettingsStore& s, const QString& key, const ClashPolicy& fallback, Plain)
{
    // A missing word goes to fromWord as an empty one, so a single value_or covers both a missing
    // and an unknown word.
    return RcloneKit::fromWord<ClashPolicy>(s.string(key).value_or(QString())).value_or(fallback);
}
UploadOptions readSetting(const SettingsStore& s, const QString& key, const UploadOptions& fallback, Plain)
{
    const auto document = readJson(s, key);
    if (!document || !document->isObject())
        return fallback;
    return UploadOptions::fromJson(document->object()).value_or(fallback);
}
AccountMap readSetting(const SettingsStore& s, const QString& key, const AccountMap& fallback, Plain)
{
    // An entry that is not an object makes readObject refuse them all, so mapFromJson is not
    // called on such a map.
    if (const auto accounts = readObject(s, key, valuesAreObjects))
        return RcloneKit::DetectedAccount::mapFromJson(*accounts);
    return fallback;
}

} // namespace

AppSettings::~AppSettings()
{
    // The store is shared and may outlive this object, so the callback that captured `this` has to
    // go. Even when this is the last owner, the store is destroyed after this body, and the last
    // flush of a QSettingsStore can still meet a problem.
    m_store->onProblem({});
}

AppSettings::AppSettings(std::shared_ptr<SettingsStore> store, QObject* parent)
    : QObject(parent), m_store(std::move(store))
{
    m_store->onProblem([this] { emit problemMet(); });
    const SettingsStore& s = *m_store;
// fallbackValue gives the fallback the field's exact type, so the overload is chosen by the row's
// Type and not by how its fallback happens to be written. The braces let the name be used again
// for the next row.
#define FERROW_SETTING_READ(Type, name, Name, key, fallback, read, write, journal)                           \
    {                                                                                                        \
        const Type fallbackValue = fallback;                                                                 \
        m_##name = readSetting(s, QStringLiteral(key), fallbackValue, read);                                 \
    }
    // Fields are filled directly, with no write and no `changed`. This and the look at kTransfers
    // come before the constructor's first write, so both see the store as it was handed over.
    FERROW_APP_SETTINGS(FERROW_SETTING_READ)
#undef FERROW_SETTING_READ
    m_hadOldTransfers = s.integer(kTransfers).has_value();

    // Some settings are written back as read, so the store holds them in their own form.
#define FERROW_SETTING_WRITE_BACK(Type, name, Name, key, fallback, read, write, journal)                     \
    if (SettingWrite::write == SettingWrite::onLoadToo)                                                      \
        m_store->set(stored(m_##name), QStringLiteral(key));
    // Goes straight to the store, since the fields already hold these values and nothing has
    // changed for a listener. For such a row with bounds 1 to 64, a stored 500 was read as 64 and
    // is now stored as 64; a text found under a former key is now stored under the present one.
    FERROW_APP_SETTINGS(FERROW_SETTING_WRITE_BACK)
#undef FERROW_SETTING_WRITE_BACK

    // Once per store: immediate uploads written before the report became their default get it back.
    if (!m_store->integer(kReportDefault237)) {
        if (m_store->string(kNowOptions) && !m_nowOptions.report) {
            // Changed in a copy, because assign compares the new value with the field: an edit of
            // the field itself would look like no change and could go unwritten.
            UploadOptions options = m_nowOptions;
            options.report = true;
            setNowOptions(options);
        }
        // Set even when there was nothing to mend. Otherwise a user who later turns the report off
        // would find it on again at the next launch.
        m_store->set(qint64(1), kReportDefault237);
    }
}

// The comparison has to come before the field is overwritten. An equal value is dropped under
// onChange; under another mode it is stored again, but without a signal. The signal comes last, so
// a slot that reads the setting or the store finds the new value.
template <typename T>
void AppSettings::assign(T& field, const T& value, const QString& key, SettingWrite write)
{
    const bool differs = !(field == value);
    if (write == SettingWrite::onChange && !differs)
        return;
    field = value;
    m_store->set(stored(value), key);
    if (differs)
        emit changed(key);
}

// The setters are defined here because the body of the assign template is visible only in this
// file. The row's write column becomes the SettingWrite that assign goes by.
#define FERROW_SETTING_SETTER(Type, name, Name, key, fallback, read, write, journal)                         \
    void AppSettings::set##Name(const Type& value)                                                           \
    {                                                                                                        \
        assign(m_##name, value, QStringLiteral(key), SettingWrite::write);                                   \
    }
FERROW_APP_SETTINGS(FERROW_SETTING_SETTER)
#undef FERROW_SETTING_SETTER

void AppSettings::setAccountName(const QString& name, const QString& remote)
{
    // Edits a copy and hands over the whole map, so the store and `changed` see one change under
    // the key of the names. Forgetting a remote that has no name leaves the map equal, and assign
    // then sends no signal.
    QMap<QString, QString> names = m_accountNames;
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        names.remove(remote);
    else
        names.insert(remote, trimmed);
    setAccountNames(names);
}

} // namespace Ferrow
