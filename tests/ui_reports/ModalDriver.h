#pragma once

// Drives modal windows from inside their own event loop: the action runs on
// the first modal widget of the wanted kind that becomes active.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace kavus::test {

template <class Dialog>
void WhenModal(std::function<void(Dialog&)> action) {
    auto* timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, tries, action] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (dialog != nullptr && dialog->isVisible()) {
            timer->stop();
            timer->deleteLater();
            action(*dialog);
            return;
        }
        // A window that never comes would hang the test; give up after a while
        // of event-loop turns and let the caller's expectations fail.
        if (++*tries > 5000) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no modal window of the expected kind appeared";
            if (QWidget* other = QApplication::activeModalWidget()) other->close();
        }
    });
    timer->start(1);
}

}  // namespace kavus::test
