#pragma once

// Drives modal windows from inside their own event loop, for the Qt tests.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace kavus::test {

// Runs the action on the first visible modal window of the wanted kind.
template <class Dialog>
void WhenModal(std::function<void(Dialog&)> action) {
    auto* timer = new QTimer;
    auto turns = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, turns, action] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (dialog != nullptr && dialog->isVisible()) {
            timer->stop();
            timer->deleteLater();
            action(*dialog);
            return;
        }
        // A window that never comes would hang the test; give up after a
        // while (some seconds: a report may still be gathering in the
        // background) and let the caller's expectations fail.
        if (++*turns > 20000) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no modal window of the expected kind appeared";
            if (QWidget* other = QApplication::activeModalWidget()) other->close();
        }
    });
    timer->start(1);
}

// Runs the action once the next modal window is up, whatever its kind (from
// inside its exec).
inline void WhenModalShown(std::function<void(QWidget*)> action) {
    QTimer::singleShot(0, [action] {
        QWidget* modal = QApplication::activeModalWidget();
        action(modal);
    });
}

}  // namespace kavus::test
