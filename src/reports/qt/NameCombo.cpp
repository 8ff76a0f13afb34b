#include "reports/qt/NameCombo.h"

#include "platform/Text1251.h"
#include "ui/QtPrompts.h"

namespace kavus {

CNameCombo::CNameCombo(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    setInsertPolicy(QComboBox::NoInsert);
}

void CNameCombo::SetNames(const std::vector<std::string>& names) {
    clear();
    names_ = names;
    QStringList items;
    items.reserve(static_cast<qsizetype>(names.size()) + 1);
    items.append(FromCp1251("<все>"_w));
    for (const std::string& name : names) items.append(FromCp1251(name));
    addItems(items);
    setCurrentIndex(0);
}

void CNameCombo::SelectName(const std::string& name) {
    if (name.empty()) return;
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == name) {
            setCurrentIndex(static_cast<int>(i) + 1);
            return;
        }
    }
}

void CNameCombo::ReadFilter(std::string& filter) const {
    const int index = currentIndex();
    if (index > 0 && static_cast<std::size_t>(index) <= names_.size())
        filter = names_[static_cast<std::size_t>(index) - 1];
}

}  // namespace kavus
