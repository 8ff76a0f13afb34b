#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStringList>

#include "common/LocalTimes.h"
#include "common/PanelFixture.h"
#include "common/SettingsScope.h"
#include "panel/UserEntryList.h"
#include "panel/models/UserEntryModel.h"
#include "platform/Clock.h"
#include "platform/Text1251.h"

namespace kavus {
namespace {

using test::Local;

QString Q(std::string_view cp1251) { return QString::fromStdString(Cp1251ToUtf8(cp1251)); }

class UserEntryModelTest : public ::testing::Test {
protected:
    UserEntryModelTest() : clock(Local(2024, 3, 5, 10, 3)), scoped(clock) { entries.Refresh(Folder()); }
    static std::string Folder() { return test::FixtureFolder() + "/"; }

    QStringList Row(int row) const {
        QStringList cells;
        for (int column = 0; column < model.columnCount(); ++column)
            cells << model.index(row, column).data().toString();
        return cells;
    }
    QStringList Headings() const {
        QStringList headings;
        for (int column = 0; column < model.columnCount(); ++column)
            headings << model.headerData(column, Qt::Horizontal).toString();
        return headings;
    }

    test::SettingsScope settingsScope;
    FixedClock clock;
    ScopedClock scoped;
    UserEntryList entries;
    UserEntryModel model{entries};
};

TEST_F(UserEntryModelTest, CellsAndHeadingsAreTheEntriesTexts) {
    QAbstractItemModelTester checker(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(model.rowCount(), 3);
    ASSERT_EQ(model.columnCount(), kPanelColumnCount);
    EXPECT_EQ(Row(0), (QStringList{Q("Иванов"_w), QStringLiteral("09:00"), Q("Проект А"_w),
                                   QStringLiteral("09:00"), QStringLiteral("T2")}));
    EXPECT_EQ(Row(1), (QStringList{Q("Петров"_w), QString(), Q("Работа завершена"_w), QString(), QString()}));
    EXPECT_EQ(Headings(), (QStringList{Q("Пользователь +"_w), Q("Начало работы"_w), Q("Текущий проект"_w),
                                       Q("Начало проекта"_w), Q("Текущая задача"_w)}));
    EXPECT_EQ(model.index(0, 0).data(Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::AlignLeft | Qt::AlignVCenter);
    // Nothing outside the table, and no rows under a row.
    EXPECT_FALSE(model.data(model.index(0, 0).siblingAtRow(3)).isValid());
    EXPECT_FALSE(model.headerData(kPanelColumnCount, Qt::Horizontal).isValid());
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
}

TEST_F(UserEntryModelTest, ResetAndHeadingsChangedFollowTheList) {
    QAbstractItemModelTester checker(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy headings(&model, &QAbstractItemModel::headerDataChanged);

    entries.ClickColumn(0);  // descending by user
    model.Reset();
    model.HeadingsChanged();
    EXPECT_EQ(resets.count(), 1);
    ASSERT_EQ(headings.count(), 1);
    EXPECT_EQ(headings[0][1].toInt(), 0);
    EXPECT_EQ(headings[0][2].toInt(), kPanelColumnCount - 1);
    EXPECT_EQ(Row(0)[0], Q("Сидорова"_w));
    EXPECT_EQ(Headings()[0], Q("Пользователь -"_w));

    entries.Refresh(Folder() + "missing/");
    model.Reset();
    EXPECT_EQ(model.rowCount(), 0);
}

}  // namespace
}  // namespace kavus
