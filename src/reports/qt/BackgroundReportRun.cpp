#include "reports/qt/BackgroundReportRun.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

#include "reports/ReportCache.h"

namespace kavus {

namespace {

// The prompts as the run's thread sees them: each call is carried out on the
// user-interface thread while the run waits. Before the first of them the
// gathering is over, so the progress window goes. Once the person has given
// up, nothing more is asked: a parameter dialog counts as cancelled.
class GuiThreadPrompts final : public ReportPrompts {
public:
    GuiThreadPrompts(ReportPrompts& target, QObject& gui, std::function<void()> gatheringOver,
                     const std::atomic<bool>& cancelled)
        : target_(target), gui_(gui), gatheringOver_(std::move(gatheringOver)), cancelled_(cancelled) {}

    MessageAnswer ShowMessage(const std::string& text, MessageIcon icon, MessageButtons buttons) override {
        return OnGui([&] { return target_.ShowMessage(text, icon, buttons); });
    }
    void ShowText(const std::string& caption, const std::string& text) override {
        if (cancelled_) return;
        OnGui([&] { target_.ShowText(caption, text); });
    }
    bool AskSaveAsPath(const SaveAsRequest& request, std::string& path) override {
        if (cancelled_) return false;
        return OnGui([&] { return target_.AskSaveAsPath(request, path); });
    }
    bool ChooseFolder(const std::string& title, std::string& folder) override {
        return OnGui([&] { return target_.ChooseFolder(title, folder); });
    }
    void ShellOpen(const std::string& target) override {
        OnGui([&] { target_.ShellOpen(target); });
    }
    bool AskUsageStatisticsParams(const std::vector<std::string>& users,
                                  UsageStatisticsParams& params) override {
        if (cancelled_) return false;
        return OnGui([&] { return target_.AskUsageStatisticsParams(users, params); });
    }
    bool AskConsolidatedParams(const std::vector<std::string>& projects,
                               const std::vector<std::string>& tasks, const std::vector<std::string>& users,
                               ConsolidatedParams& params) override {
        if (cancelled_) return false;
        return OnGui([&] { return target_.AskConsolidatedParams(projects, tasks, users, params); });
    }

private:
    template <class F>
    auto OnGui(F&& call) -> decltype(call()) {
        using Result = decltype(call());
        if (QThread::currentThread() == gui_.thread()) {
            gatheringOver_();
            return call();
        }
        if constexpr (std::is_void_v<Result>) {
            WaitOnGui([&] { call(); });
        } else {
            Result result{};
            WaitOnGui([&] { result = call(); });
            return result;
        }
    }

    // Posts the call to the interface thread and waits until it has run. The
    // hand-over is ours, not Qt's, so that everything the call touches is
    // plainly ordered between the two threads.
    template <class F>
    void WaitOnGui(F&& call) {
        std::mutex mutex;
        std::condition_variable ran;
        bool done = false;
        QMetaObject::invokeMethod(
            &gui_,
            [&] {
                gatheringOver_();
                call();
                std::lock_guard lock(mutex);
                done = true;
                ran.notify_one();
            },
            Qt::QueuedConnection);
        std::unique_lock lock(mutex);
        ran.wait(lock, [&] { return done; });
    }

    ReportPrompts& target_;
    QObject& gui_;
    std::function<void()> gatheringOver_;
    const std::atomic<bool>& cancelled_;
};

}  // namespace

ReportOutcome RunReportInBackground(std::vector<std::string> paths, ReportPrompts& prompts,
                                    std::int64_t tooLongWorkSeconds, const ReportEntryPoint& run,
                                    const BackgroundRunOptions& options) {
    QObject gui;
    std::atomic<std::size_t> done{0};
    std::atomic<std::size_t> total{0};
    std::atomic<bool> cancelled{false};

    auto progress = std::make_unique<CGatherProgressDlg>(options.progressMinimumDurationMs);
    QObject::connect(progress.get(), &QProgressDialog::canceled, &gui, [&cancelled] { cancelled = true; });
    // The window is only hidden here: this may run inside its own update. It
    // goes when the run is over.
    bool gatheringEnded = false;
    const auto gatheringOver = [&] {
        gatheringEnded = true;
        if (progress) {
            progress->hide();
            progress->reset();
        }
    };

    GuiThreadPrompts marshalled(prompts, gui, gatheringOver, cancelled);
    ReportContext context{marshalled, tooLongWorkSeconds, {}, {}};
    context.gather.threads = options.threads;
    context.gather.cacheFolder = DefaultReportCacheFolder();
    context.openFile = options.openFile;
    context.written = options.written;
    context.gather.progress = [&](std::size_t d, std::size_t t) {
        done = d;
        total = t;
        return !cancelled.load();
    };

    // Until the progress window is up, the console's own windows must not
    // take input (a second report, a protocol view) while this one runs; they
    // keep their timers and paint. Once it is up, it is modal and takes the
    // input itself.
    QEventLoop loop;
    bool interactive = false;
    bool finished = false;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &gui, [&] {
        if (progress && !cancelled && !gatheringEnded) progress->ShowProgress(done, total);
        const bool visible = progress && progress->isVisible();
        if (visible != interactive) loop.quit();
    });

    ReportOutcome outcome = ReportOutcome::Cancelled;
    std::thread worker([&] {
        outcome = run(paths, context);
        QMetaObject::invokeMethod(
            &gui,
            [&] {
                finished = true;
                loop.quit();
            },
            Qt::QueuedConnection);
    });
    poll.start();
    while (!finished) {
        interactive = progress && progress->isVisible();
        loop.exec(interactive ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    }
    worker.join();
    return outcome;
}

}  // namespace kavus
