#pragma once

// The settings section as a map, in memory.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "panel/AppSettings.h"

namespace kavus::test {

class MapStore final : public SettingsStore {
public:
    std::map<std::string, std::int32_t> ints;
    std::map<std::string, std::string> strings;
    std::vector<std::string> writes;  // the keys written, in order
    std::string failingKey;           // writing this key fails
    bool readsFail = false;           // every read fails
    bool writesFail = false;          // every write fails (and is still listed)

    bool ReadInt(const std::string& key, std::int32_t& value) override {
        const auto it = ints.find(key);
        if (readsFail || it == ints.end()) return false;
        value = it->second;
        return true;
    }
    bool ReadString(const std::string& key, std::string& value) override {
        const auto it = strings.find(key);
        if (readsFail || it == strings.end()) return false;
        value = it->second;
        return true;
    }
    bool WriteInt(const std::string& key, std::int32_t value) override {
        writes.push_back(key);
        if (writesFail || key == failingKey) return false;
        ints[key] = value;
        return true;
    }
    bool WriteString(const std::string& key, const std::string& value) override {
        writes.push_back(key);
        if (writesFail || key == failingKey) return false;
        strings[key] = value;
        return true;
    }
};

}  // namespace kavus::test
