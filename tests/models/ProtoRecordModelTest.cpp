#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "../viewer/ViewerTestSupport.h"
#include "platform/Text1251.h"
#include "viewer/ProtoEditor.h"
#include "viewer/models/ProtoRecordModel.h"

namespace kavus {
namespace {

using test::Local;
using test::Record;

QStringList RowTexts(const QAbstractItemModel& model, int row) {
    QStringList texts;
    for (int column = 0; column < model.columnCount(); ++column) {
        texts << model.data(model.index(row, column)).toString();
    }
    return texts;
}

TEST(ProtoRecordModel, HeadingsAndCellTexts) {
    const std::vector<ProtoRecord> records = {
        Record(Activity, Local(2024, 3, 5, 9, 30, 45), std::string("Иванов"_w),
               std::string("Проект \"А\";1"_w), std::string("Задача"_w), 3),
        Record(WorkFinished, Local(2024, 12, 31, 23, 59), "User1", "Alpha", "Design", 1)};
    ProtoRecordModel model(records);
    ASSERT_EQ(model.columnCount(), 5);
    ASSERT_EQ(model.rowCount(), 2);
    QStringList headings;
    for (int column = 0; column < 5; ++column)
        headings << model.headerData(column, Qt::Horizontal).toString();
    EXPECT_EQ(headings,
              (QStringList{QStringLiteral("Дата начала"), QStringLiteral("Проект"), QStringLiteral("Задача"),
                           QStringLiteral("Тип"), QStringLiteral("Пользователь")}));
    EXPECT_EQ(RowTexts(model, 0),
              (QStringList{QStringLiteral("05/03/2024 09:30"), QStringLiteral("Проект \"А\";1"),
                           QStringLiteral("Задача"), QString(), QStringLiteral("Иванов")}));
    EXPECT_EQ(RowTexts(model, 1), (QStringList{QStringLiteral("31/12/2024 23:59"), QStringLiteral("Alpha"),
                                               QStringLiteral("Design"), QStringLiteral("Работа завершена"),
                                               QStringLiteral("User1")}));
    EXPECT_FALSE(model.data(model.index(2, 0)).isValid());
}

// Qt's own checker watches the model while the editor changes the records
// under it; any inconsistency it finds arrives as a warning.
QStringList gWarnings;
void CollectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg) gWarnings << message;
}

TEST(ProtoRecordModel, StaysConsistentWhileTheEditorChangesTheRecords) {
    ProtoEditor editor("Editor");
    for (int i = 0; i < 10; ++i)
        editor.AddRecord(Record(Activity, Local(2024, 3, 5, 8 + i, 0), "U", "P", std::to_string(i), 1));
    ProtoRecordModel model(editor.GetRecords());
    editor.SetObserver(&model);
    gWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(CollectWarnings);
    {
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
        int inserted = 0, removed = 0;
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { ++removed; });

        const ProtoRecord old = editor.TakeRecord(3);
        std::string message;
        EXPECT_EQ(
            editor.ApplyTimeChange(old, Local(2024, 3, 5, 0, 0), "23", "0", Local(2024, 3, 6, 0, 0), message),
            9);
        EXPECT_EQ(model.data(model.index(9, 2)).toString(), QStringLiteral("3"));
        editor.DeleteRecords({0, 1, 2, 5, 9});
        EXPECT_EQ(model.rowCount(), 5);
        EXPECT_EQ(inserted, 1);
        EXPECT_EQ(removed, 4);  // the taken row, then 9, 5 and 0..2 each in one step
    }
    qInstallMessageHandler(previous);
    editor.SetObserver(nullptr);
    EXPECT_TRUE(gWarnings.isEmpty()) << gWarnings.join(QStringLiteral("\n")).toStdString();
}

}  // namespace
}  // namespace kavus
