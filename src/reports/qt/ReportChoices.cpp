#include "reports/qt/ReportChoices.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <optional>

#include "panel/qt/QtSettingsStore.h"
#include "reports/ReportPeriods.h"
#include "reports/qt/ProtoRptDlg.h"
#include "reports/qt/TypeRptDlg.h"
#include "ui/QtPrompts.h"

namespace kavus {

namespace {

// A period is either the name of a preset or "custom" with its two ends.
struct StoredPeriod {
    std::optional<PeriodPreset> preset;
    bool custom = false;
    TimeValue start = 0;
    TimeValue end = 0;
};

StoredPeriod ReadPeriod(QSettings& s) {
    StoredPeriod p;
    const QString kind = s.value(QStringLiteral("Period")).toString();
    if (kind == QStringLiteral("custom")) {
        bool okStart = false, okEnd = false;
        p.start = s.value(QStringLiteral("From")).toLongLong(&okStart);
        p.end = s.value(QStringLiteral("To")).toLongLong(&okEnd);
        LocalFields f;
        p.custom = okStart && okEnd && ToLocalFields(p.start, f) && ToLocalFields(p.end, f);
    } else if (!kind.isEmpty()) {
        const QByteArray key = kind.toLatin1();
        p.preset = PeriodPresetByKey(std::string_view(key.constData(), static_cast<std::size_t>(key.size())));
    }
    return p;
}

void WritePeriod(QSettings& s, std::optional<PeriodPreset> preset, TimeValue start, TimeValue end) {
    if (preset) {
        const std::string_view key = PeriodPresetKey(*preset);
        s.setValue(QStringLiteral("Period"),
                   QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size())));
        s.remove(QStringLiteral("From"));
        s.remove(QStringLiteral("To"));
        return;
    }
    s.setValue(QStringLiteral("Period"), QStringLiteral("custom"));
    s.setValue(QStringLiteral("From"), static_cast<qlonglong>(start));
    s.setValue(QStringLiteral("To"), static_cast<qlonglong>(end));
}

void OfferPeriod(QSettings& s, std::optional<PeriodPreset>& preset, TimeValue& start, TimeValue& end) {
    const StoredPeriod p = ReadPeriod(s);
    if (p.preset) {
        preset = p.preset;
    } else if (p.custom) {
        start = p.start;
        end = p.end;
    }
}

std::string Name(QSettings& s, const char* key) { return ToCp1251(s.value(QLatin1String(key)).toString()); }

void KeepName(QSettings& s, const char* key, const std::string& name) {
    s.setValue(QLatin1String(key), FromCp1251(name));
}

}  // namespace

ReportChoices::ReportChoices()
    : settings_(QString::fromLatin1(kSettingsOrganization), QCoreApplication::applicationName()) {}

void ReportChoices::Offer(CTypeRptDlg& dlg) {
    settings_.beginGroup(QStringLiteral("Reports/Statistics"));
    OfferPeriod(settings_, dlg.preset, dlg.startTime, dlg.endTime);
    dlg.userFilter = Name(settings_, "User");
    settings_.endGroup();
}

void ReportChoices::Offer(CProtoRptDlg& dlg) {
    settings_.beginGroup(QStringLiteral("Reports/Consolidated"));
    OfferPeriod(settings_, dlg.preset, dlg.startTime, dlg.endTime);
    dlg.projectFilter = Name(settings_, "Project");
    dlg.taskFilter = Name(settings_, "Task");
    dlg.userFilter = Name(settings_, "User");
    const QVariant fields = settings_.value(QStringLiteral("Fields"));
    if (fields.isValid()) {
        const QStringList list = fields.toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
        dlg.byDate = list.contains(QStringLiteral("date"));
        dlg.byUser = list.contains(QStringLiteral("user"));
        dlg.byProject = list.contains(QStringLiteral("project"));
        dlg.byTask = list.contains(QStringLiteral("task"));
    }
    settings_.endGroup();
}

void ReportChoices::Keep(const CTypeRptDlg& dlg) {
    settings_.beginGroup(QStringLiteral("Reports/Statistics"));
    WritePeriod(settings_, dlg.preset, dlg.startTime, dlg.endTime);
    KeepName(settings_, "User", dlg.userFilter);
    settings_.endGroup();
    settings_.sync();
}

void ReportChoices::Keep(const CProtoRptDlg& dlg) {
    settings_.beginGroup(QStringLiteral("Reports/Consolidated"));
    WritePeriod(settings_, dlg.preset, dlg.startTime, dlg.endTime);
    KeepName(settings_, "Project", dlg.projectFilter);
    KeepName(settings_, "Task", dlg.taskFilter);
    KeepName(settings_, "User", dlg.userFilter);
    QStringList fields;
    if (dlg.byDate) fields << QStringLiteral("date");
    if (dlg.byUser) fields << QStringLiteral("user");
    if (dlg.byProject) fields << QStringLiteral("project");
    if (dlg.byTask) fields << QStringLiteral("task");
    // Written even when empty, so that "no field" is remembered too.
    settings_.setValue(QStringLiteral("Fields"), fields.join(QLatin1Char(',')));
    settings_.endGroup();
    settings_.sync();
}

std::string ReportChoices::LastFolder() {
    return QStringToNativePath(settings_.value(QStringLiteral("Reports/LastFolder")).toString());
}

void ReportChoices::KeepFolderOf(const std::string& reportPath) {
    const QString path = NativePathToQString(reportPath);
    settings_.setValue(QStringLiteral("Reports/LastFolder"), QFileInfo(path).absolutePath());
    settings_.sync();
}

}  // namespace kavus
