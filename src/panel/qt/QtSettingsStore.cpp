/*
 * Keeps settings in QSettings under one section, with text converted between Windows-1251 and
 * Unicode on the way. A read that fails leaves the caller's value untouched, so a default set
 * beforehand survives. Each write is synced at once, and its result tells whether the storage has
 * reported an error.
 */
#include "panel/qt/QtSettingsStore.h"

#include <QCoreApplication>
#include <limits>

#include "ui/QtPrompts.h"

namespace kavus {

namespace {

QString KeyOf(const std::string& key) {
    return QLatin1String(kSettingsSection) + QLatin1Char('/') + QString::fromLatin1(key.data(), key.size());
}

}  // namespace

QtSettingsStore::QtSettingsStore()
    : QtSettingsStore(QString::fromLatin1(kSettingsOrganization), QCoreApplication::applicationName()) {}

QtSettingsStore::QtSettingsStore(const QString& organization, const QString& application)
    : settings_(organization, application) {}

bool QtSettingsStore::ReadInt(const std::string& key, std::int32_t& value) {
    const QVariant stored = settings_.value(KeyOf(key));
    if (!stored.isValid()) return false;
    bool ok = false;
    const qlonglong number = stored.toLongLong(&ok);
    // A stored 3000000000 parses as a 64-bit number but is refused here, since the cast below
    // would change it.
    if (!ok || number < std::numeric_limits<std::int32_t>::min() ||
        number > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    value = static_cast<std::int32_t>(number);
    return true;
}

bool QtSettingsStore::ReadString(const std::string& key, std::string& value) {
    const QVariant stored = settings_.value(KeyOf(key));
    if (!stored.isValid()) return false;
    value = ToCp1251(stored.toString());
    return true;
}

// QSettings reports the first error it met, so after one failure later writes return false too.
bool QtSettingsStore::Flushed() {
    settings_.sync();
    return settings_.status() == QSettings::NoError;
}

bool QtSettingsStore::WriteInt(const std::string& key, std::int32_t value) {
    settings_.setValue(KeyOf(key), value);
    return Flushed();
}

bool QtSettingsStore::WriteString(const std::string& key, const std::string& value) {
    // Stored as text the platform can read, converted from Windows-1251.
    settings_.setValue(KeyOf(key), FromCp1251(value));
    return Flushed();
}

}  // namespace kavus
