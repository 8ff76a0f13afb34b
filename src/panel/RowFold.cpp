#include "panel/RowFold.h"

#include "panel/AppSettings.h"
#include "panel/UserEntry.h"
#include "platform/Clock.h"
#include "platform/Text1251.h"

namespace kavus {

RowClock CurrentRowClock() {
    RowClock clock;
    clock.now = Now();
    // Real local midnight: on the days the clocks change, hour x 3600 back
    // from now would miss it by an hour.
    clock.todayStart = StartOfLocalDay(clock.now);
    clock.silenceMinutes = CurrentSettings().NoStatusTimeoutMinutes();
    return clock;
}

void RowFold::ProjectRun::Append(const ProjectRun& later) {
    if (!later.any) return;
    if (any && later.whole && activity && project == later.project) {
        // The later part continues this run: it keeps its start and, when it
        // spans all of this part, still spans everything.
        return;
    }
    // Only this part's records come before the later run, and they are not in it.
    const bool before = any;
    *this = later;
    if (before) whole = false;
}

void RowFold::Add(TimeValue time, std::int32_t status, std::string_view user, std::string_view project,
                  std::string_view task, TimeValue todayStart) {
    if (any_ && time < lastTime_) ordered_ = false;
    if (!any_) firstTime_ = time;
    any_ = true;
    lastTime_ = time;
    lastStatus_ = status;

    if (!user.empty()) {
        named_ = true;
        user_ = user;
    }

    if (status != WorkFinished && time >= todayStart) {
        if (!haveWorkRun_) {
            haveWorkRun_ = true;
            workRunStart_ = time;
        }
    } else {
        allTaken_ = false;
        haveWorkRun_ = false;
    }

    if (status == Presence) return;
    runBefore_ = run_;
    const bool activity = status == Activity;
    if (!(run_.any && activity && run_.activity && run_.project == project)) {
        // A run that begins after other records spans not all of them.
        run_.whole = activity && !run_.any;
        run_.any = true;
        run_.activity = activity;
        run_.project = project;
        run_.start = time;
    }
    current_ = true;
    currentTime_ = time;
    currentStatus_ = status;
    currentProject_ = project;
    currentTask_ = task;
}

void RowFold::Append(const RowFold& later) {
    if (!later.any_) return;
    if (!any_) {
        *this = later;
        return;
    }
    ordered_ = ordered_ && later.ordered_ && lastTime_ <= later.firstTime_;
    lastTime_ = later.lastTime_;
    lastStatus_ = later.lastStatus_;

    if (later.named_) {
        named_ = true;
        user_ = later.user_;
    }

    if (later.allTaken_) {
        if (!haveWorkRun_) workRunStart_ = later.workRunStart_;
        haveWorkRun_ = true;
    } else {
        haveWorkRun_ = later.haveWorkRun_;
        workRunStart_ = later.workRunStart_;
    }
    allTaken_ = allTaken_ && later.allTaken_;

    if (!later.current_) return;
    ProjectRun before = run_;
    before.Append(later.runBefore_);
    run_.Append(later.run_);
    runBefore_ = std::move(before);
    current_ = true;
    currentTime_ = later.currentTime_;
    currentStatus_ = later.currentStatus_;
    currentProject_ = later.currentProject_;
    currentTask_ = later.currentTask_;
}

void RowFold::Derive(const RowClock& clock, UserEntry& entry) const {
    if (named_)
        entry.userName = user_;
    else if (entry.userName.empty())
        entry.userName = "<нет данных/ошибка>"_w;

    // Taken before the stops below, so that a client that fell silent still
    // shows when today's work began.
    entry.workStart = haveWorkRun_ ? workRunStart_ : 0;

    entry.projectStart = 0;
    entry.taskText.clear();
    entry.projectText = "Работа завершена (нет данных)"_w;
    if (!any_) return;

    // A client that has not written for the silence timeout is taken to be
    // switched off, whatever it wrote last, unless that was the end of work.
    if (Silent(clock)) return;

    if (!current_) return;
    if (currentTime_ < clock.todayStart) {
        entry.projectText.clear();
        return;
    }
    if (currentStatus_ == WorkFinished) {
        entry.projectText = "Работа завершена"_w;
        return;
    }
    entry.taskText = currentTask_;
    if (currentTask_.empty())
        entry.projectText.clear();
    else
        entry.projectText = currentProject_;
    entry.projectStart = currentTime_;

    // The run of activities on the same project may reach back past midnight;
    // the records summed up decide how far.
    if (runBefore_.any && runBefore_.activity && runBefore_.project == entry.projectText)
        entry.projectStart = runBefore_.start;
}

}  // namespace kavus
