#pragma once

#include <QComboBox>
#include <string>
#include <vector>

namespace kavus {

// A drop-down list of names with "<все>" on top. The choice is taken by
// position, and the chosen name comes back as the very bytes it was given:
// a name is never rebuilt from the text shown.
class CNameCombo final : public QComboBox {
    Q_OBJECT
public:
    explicit CNameCombo(QWidget* parent = nullptr);

    // Fills the list with "<все>" and the names in order, and selects "<все>".
    void SetNames(const std::vector<std::string>& names);
    // Selects the name given byte for byte, when the list holds it; the
    // selection stays otherwise.
    void SelectName(const std::string& name);
    // With a name chosen (index above 0) sets filter to it; otherwise leaves
    // filter as it is.
    void ReadFilter(std::string& filter) const;

private:
    std::vector<std::string> names_;
};

}  // namespace kavus
