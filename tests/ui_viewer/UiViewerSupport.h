#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "../viewer/ViewerTestSupport.h"

namespace kavus::test {

// Runs the action on the first visible modal window of the wanted kind, from
// inside that window's own event loop.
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
        // A window that never comes must not hang the run.
        if (++*turns > 20000) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "the expected modal window did not appear";
            if (QWidget* other = QApplication::activeModalWidget()) other->close();
        }
    });
    timer->start(0);
}

}  // namespace kavus::test
