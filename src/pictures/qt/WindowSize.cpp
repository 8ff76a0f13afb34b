#include "pictures/qt/WindowSize.h"

#include <QCoreApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>
#include <algorithm>

#include "panel/qt/QtSettingsStore.h"
#include "platform/Text1251.h"
#include "ui/QtPrompts.h"

namespace kavus {

namespace {

class QtSectionStore final : public SettingsStore {
public:
    explicit QtSectionStore(std::string section)
        : section_(std::move(section)),
          settings_(QString::fromLatin1(kSettingsOrganization), QCoreApplication::applicationName()) {}
    bool ReadInt(const std::string& key, std::int32_t& value) override {
        bool ok = false;
        const int v = settings_.value(Key(key)).toInt(&ok);
        if (ok) value = v;
        return ok;
    }
    bool ReadString(const std::string& key, std::string& value) override {
        const QVariant v = settings_.value(Key(key));
        if (!v.isValid()) return false;
        value = ToCp1251(v.toString());
        return true;
    }
    bool WriteInt(const std::string& key, std::int32_t value) override {
        settings_.setValue(Key(key), value);
        settings_.sync();
        return settings_.status() == QSettings::NoError;
    }
    bool WriteString(const std::string& key, const std::string& value) override {
        settings_.setValue(Key(key), FromCp1251(value));
        settings_.sync();
        return settings_.status() == QSettings::NoError;
    }

private:
    QString Key(const std::string& key) const {
        return QString::fromLatin1(section_.data(), static_cast<qsizetype>(section_.size())) +
               QLatin1Char('/') + QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size()));
    }
    std::string section_;
    QSettings settings_;
};

constexpr const char* kWidthKey = "Width";
constexpr const char* kHeightKey = "Height";
constexpr int kLargestSide = 8192;
// Room for the frame and the caption that the system adds around the window.
const QSize kFrameAllowance(16, 40);

}  // namespace

std::unique_ptr<SettingsStore> MakeWindowSizeStore(std::string section) {
    return std::make_unique<QtSectionStore>(std::move(section));
}

void RestoreWindowSize(QWidget& window, SettingsStore* store, QSize initial) {
    int w = initial.width(), h = initial.height();
    if (store != nullptr) {
        const QSize least = window.minimumSize();
        std::int32_t stored = 0;
        if (store->ReadInt(kWidthKey, stored) && stored >= least.width() && stored <= kLargestSide)
            w = stored;
        if (store->ReadInt(kHeightKey, stored) && stored >= least.height() && stored <= kLargestSide)
            h = stored;
    }
    // A size kept on a larger screen (a monitor since unplugged) must still
    // leave the caption and the buttons on this one; centred, a larger window
    // would put its caption above the screen's top, where nobody can reach it.
    if (const QScreen* on = window.screen(); on != nullptr) {
        const QSize room = on->availableGeometry().size() - kFrameAllowance;
        const QSize least = window.minimumSize();
        w = std::max(least.width(), std::min(w, room.width()));
        h = std::max(least.height(), std::min(h, room.height()));
    }
    window.resize(w, h);
}

QSize WindowSizeRoom(const QWidget& window) {
    const QScreen* on = window.screen();
    return on == nullptr ? QSize(kLargestSide, kLargestSide)
                         : on->availableGeometry().size() - kFrameAllowance;
}

void SaveWindowSize(const QWidget& window, SettingsStore* store) {
    if (store == nullptr) return;
    (void)store->WriteInt(kWidthKey, window.width());
    (void)store->WriteInt(kHeightKey, window.height());
}

}  // namespace kavus
