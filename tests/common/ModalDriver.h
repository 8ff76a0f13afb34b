#pragma once

// Drives modal windows from inside their own event loop, for the Qt tests.

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <list>
#include <utility>

namespace kavus::test {

namespace detail {

// The waits for modal windows, oldest first, and the one filter that sees
// every window as it is shown. A window is offered to the waits once its
// show is done and its own event loop runs: the first wait that wants it
// takes it.
class ModalWaits final : public QObject {
public:
    struct Wait {
        std::function<bool(QWidget&)> wants;
        std::function<void(QWidget&)> act;
    };

    static ModalWaits& Instance() {
        static QPointer<ModalWaits> waits;
        if (waits.isNull()) {
            waits = new ModalWaits(qApp);
            qApp->installEventFilter(waits);
        }
        return *waits;
    }

    void Add(Wait wait) { waits_.push_back(std::move(wait)); }
    // What a test left waiting must not take the next test's windows.
    void Clear() { waits_.clear(); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType() && !waits_.empty()) {
            QPointer<QWidget> window(static_cast<QWidget*>(watched));
            if (window->isWindow())
                QMetaObject::invokeMethod(
                    this, [this, window] { Offer(window); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    using QObject::QObject;

    void Offer(const QPointer<QWidget>& window) {
        if (window.isNull() || !window->isVisible() || QApplication::activeModalWidget() != window) return;
        for (auto it = waits_.begin(); it != waits_.end(); ++it) {
            if (!it->wants(*window)) continue;
            const std::function<void(QWidget&)> act = std::move(it->act);
            waits_.erase(it);
            act(*window);
            return;
        }
    }

    std::list<Wait> waits_;
};

}  // namespace detail

// Runs the action on the next window of the wanted kind that is shown as the
// modal window, from inside its event loop. It waits on the window itself,
// not on a clock: a window that never comes leaves the action unrun, and the
// caller's expectations fail.
template <class Dialog>
void WhenModal(std::function<void(Dialog&)> action) {
    detail::ModalWaits::Instance().Add({[](QWidget& w) { return qobject_cast<Dialog*>(&w) != nullptr; },
                                        [action](QWidget& w) { action(*qobject_cast<Dialog*>(&w)); }});
}

// Runs the action once the next modal window is up, whatever its kind (from
// inside its exec).
inline void WhenModalShown(std::function<void(QWidget*)> action) {
    detail::ModalWaits::Instance().Add({[](QWidget&) { return true; }, [action](QWidget& w) { action(&w); }});
}

// Drops the waits a test left, so that they cannot act on a later test's windows.
class ForgetModalWaits final : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo&) override { detail::ModalWaits::Instance().Clear(); }
};

}  // namespace kavus::test
