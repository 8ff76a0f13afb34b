/*
 * Runs made-up reports through RunReportInBackground and checks how the worker thread and the
 * interface thread share the work. The report body runs on its own thread and gets its entries,
 * progress callback and prompts through a context. Meanwhile the interface thread keeps handling
 * events, shows the progress window and answers the prompts. One test gives up in that window in
 * three ways; the other lets a run finish and checks which thread each step used.
 */
#include <gtest/gtest.h>

#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/ModalDriver.h"
#include "common/ScriptedPrompts.h"
#include "platform/Text1251.h"
#include "reports/qt/BackgroundReportRun.h"
#include "reports/qt/GatherProgressDlg.h"
#include "reports/qt/QtReportPrompts.h"
#include "ui/QtPrompts.h"

namespace kavus {
namespace {

using test::ScriptedPrompts;
using test::WhenModal;

std::vector<std::string> TwoEntries() { return {"/nowhere/a.wlg", "/nowhere/b.wlg"}; }

// A gathering that never ends by itself, as a very large folder would seem:
// it reports progress until told to stop, then goes on as a run would.
ReportOutcome EndlessGathering(std::span<const std::string> entries, ReportContext& context,
                               bool& askedAfterwards) {
    // The reported position runs 0, 1, 0, 1 for two entries. The list must not be empty, as the
    // remainder is taken by its size.
    std::size_t turn = 0;
    while (context.gather.progress(turn++ % entries.size(), entries.size())) std::this_thread::yield();
    context.prompts.ShowText("caption", "text");
    UsageStatisticsParams params;
    // Calls go on after the stop on purpose, to show that the prompts themselves hold them back; a
    // false here means that the question was not put.
    askedAfterwards = context.prompts.AskUsageStatisticsParams({}, params);
    return ReportOutcome::Cancelled;
}

TEST(BackgroundReportRun, GivingUpInTheProgressWindowEndsTheRunWhileTheConsoleTicks) {
    const struct {
        const char* name;
        std::function<void(CGatherProgressDlg&)> giveUp;
    } ways[] = {
        {"Отмена", [](CGatherProgressDlg& d) { d.findChild<QPushButton*>()->click(); }},
        {"Esc", [](CGatherProgressDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"close box", [](CGatherProgressDlg& d) { d.close(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // The panel's timer stands in for the console's own life.
        int ticks = 0;
        // It lives on the interface thread, so it ticks during the run only if that thread is
        // still handling events.
        QTimer panelTimer;
        QObject::connect(&panelTimer, &QTimer::timeout, &panelTimer, [&ticks] { ++ticks; });
        panelTimer.start(1);

        QString label;
        QString cancelText;
        int maximum = 0;
        int ticksWhileShown = 0;
        // Armed before the run, which blocks this function until the report has ended.
        WhenModal<CGatherProgressDlg>([&](CGatherProgressDlg& d) {
            label = d.labelText();
            cancelText = d.findChild<QPushButton*>()->text();
            // Gives up only after the console has ticked a few times with the
            // window up, so the gathering and the ticks ran side by side, and
            // the window has shown the number of protocols.
            auto* waiter = new QTimer(&d);
            const int before = ticks;
            // before and waiter are copied because the enclosing callback has returned by the time
            // the timer fires. The variables taken by reference belong to the test body, which is
            // still waiting in the run.
            QObject::connect(waiter, &QTimer::timeout, waiter, [&, before, waiter] {
                maximum = d.findChild<QProgressBar*>()->maximum();
                // Two is the number of entries; until the window's progress bar shows it, the
                // worker's progress has not arrived.
                if (ticks - before < 3 || maximum != 2) return;
                // Stopped first, so that giving up happens once even if closing the window handles
                // more events.
                waiter->stop();
                ticksWhileShown = ticks - before;
                way.giveUp(d);
            });
            waiter->start(1);
        });

        ScriptedPrompts base;
        QtReportPrompts prompts(base);
        // Starts as true, so the check below fails unless the report really got as far as asking
        // and was refused.
        bool askedAfterwards = true;
        BackgroundRunOptions options;
        // Brings the window up at once; with a delay the test would have to wait for it.
        options.progressMinimumDurationMs = 0;
        const ReportOutcome outcome = RunReportInBackground(
            TwoEntries(), prompts, 0,
            [&](std::span<const std::string> e, ReportContext& c) {
                return EndlessGathering(e, c, askedAfterwards);
            },
            options);

        EXPECT_EQ(outcome, ReportOutcome::Cancelled);
        EXPECT_GE(ticksWhileShown, 3);
        EXPECT_EQ(label, FromCp1251("Чтение протоколов..."_w));
        EXPECT_EQ(cancelText, FromCp1251("Отмена"_w));
        EXPECT_EQ(maximum, 2);
        // Once given up, nothing more is shown or asked.
        EXPECT_FALSE(askedAfterwards);
        // The worker did call ShowText after the stop, so an empty list means that the call was
        // dropped before it reached the base prompts.
        EXPECT_TRUE(base.calls.empty());
    }
}

TEST(BackgroundReportRun, PromptsAreShownOnTheInterfaceThreadAndTheRunSeesItsOwnCopy) {
    ScriptedPrompts base;
    base.savePath = "/tmp/x.csv";
    base.answers = {MessageAnswer::No};
    QtReportPrompts prompts(base);
    const std::vector<std::string> entries = TwoEntries();
    // Written on the worker and read here once the run has returned, when the worker's part is
    // over; no lock is needed for that order.
    std::thread::id runThread;
    std::vector<std::string> seenPaths;
    const ReportOutcome outcome =
        RunReportInBackground(entries, prompts, 7200, [&](std::span<const std::string> e, ReportContext& c) {
            runThread = std::this_thread::get_id();
            // A different address for the same texts shows that the run works on a copy and does
            // not depend on the caller's list staying unchanged.
            EXPECT_NE(e.data(), entries.data());
            seenPaths.assign(e.begin(), e.end());
            EXPECT_EQ(c.tooLongWorkSeconds, 7200);
            // True means carry on; false is the sign to stop.
            EXPECT_TRUE(c.gather.progress(2, 2));
            c.prompts.ShowText("caption", "text");
            std::string path;
            // The worker waits here for the answer given on the interface thread, so path is
            // filled when the call returns.
            EXPECT_TRUE(c.prompts.AskSaveAsPath(SaveAsRequest{}, path));
            EXPECT_EQ(path, "/tmp/x.csv");
            EXPECT_EQ(c.prompts.ShowMessage("q", MessageIcon::Question, MessageButtons::YesNo),
                      MessageAnswer::No);
            c.prompts.ShellOpen(path);
            return ReportOutcome::Written;
        });
    EXPECT_EQ(outcome, ReportOutcome::Written);
    EXPECT_NE(runThread, std::this_thread::get_id());
    EXPECT_EQ(seenPaths, (std::vector<std::string>{"/nowhere/a.wlg", "/nowhere/b.wlg"}));
    EXPECT_EQ(base.Kinds(), (std::vector<std::string>{"text", "saveas", "message", "open"}));
    // The base prompts note the thread of each call; it has to be this one, although the calls
    // were made from the worker.
    for (const auto& call : base.calls) EXPECT_EQ(call.thread, std::this_thread::get_id()) << call.kind;
}

}  // namespace
}  // namespace kavus
