#pragma once

#include <QSettings>
#include <QString>

#include "panel/AppSettings.h"

namespace kavus {

// The section Config of the per-user settings of organisation "KAVUS" and
// the program's base name: the registry on Windows, an INI file elsewhere.
class QtSettingsStore final : public SettingsStore {
public:
    QtSettingsStore();
    QtSettingsStore(const QString& organization, const QString& application);

    [[nodiscard]] bool ReadInt(const std::string& key, std::int32_t& value) override;
    [[nodiscard]] bool ReadString(const std::string& key, std::string& value) override;
    [[nodiscard]] bool WriteInt(const std::string& key, std::int32_t value) override;
    [[nodiscard]] bool WriteString(const std::string& key, const std::string& value) override;

private:
    [[nodiscard]] bool Flushed();

    QSettings settings_;
};

inline constexpr const char* kSettingsOrganization = "KAVUS";
inline constexpr const char* kSettingsSection = "Config";

}  // namespace kavus
