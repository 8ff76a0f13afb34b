#pragma once

#include <QProgressDialog>
#include <cstddef>

namespace kavus {

// Shown while a report reads its protocols, once that has taken longer than
// the minimum duration: protocols read of all, and "Отмена" to give up.
class CGatherProgressDlg final : public QProgressDialog {
    Q_OBJECT
public:
    static constexpr int kMinimumDurationMs = 500;

    explicit CGatherProgressDlg(int minimumDurationMs = kMinimumDurationMs, QWidget* parent = nullptr);

    void ShowProgress(std::size_t done, std::size_t total);

    // Esc gives up the run, as "Отмена" and the close box do.
    void reject() override;
};

}  // namespace kavus
