#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/ProtoLines.h"
#include "platform/Text1251.h"
#include "protocol/LogParser.h"
#include "protocol/SharedName.h"

namespace kavus {
namespace {

using test::Line;

TEST(SharedName, BehavesAsAnImmutableStringValue) {
    const std::string cyrillic(std::string("Разработка интерфейса пользователя"_w));
    SharedName a(cyrillic);
    SharedName b = a;
    EXPECT_TRUE(b.SharesBlockWith(a));
    EXPECT_EQ(a.ShareCount(), 2u);
    // Assigning new text to one copy leaves the other as it was.
    b = "other";
    EXPECT_FALSE(b.SharesBlockWith(a));
    EXPECT_EQ(a, cyrillic);
    EXPECT_EQ(b, "other");
    EXPECT_EQ(a.ShareCount(), 1u);
    // A copy outlives the original.
    auto original = std::make_unique<SharedName>(std::string_view("kept"));
    SharedName copy = *original;
    original.reset();
    EXPECT_EQ(copy, "kept");
    EXPECT_EQ(copy.ShareCount(), 1u);
    // Self-assignment and moves keep the text and the count right.
    SharedName& self = copy;
    copy = self;
    copy = std::move(self);
    EXPECT_EQ(copy, "kept");
    SharedName moved = std::move(copy);
    EXPECT_EQ(moved, "kept");
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from name is empty
    EXPECT_EQ(moved.ShareCount(), 1u);
}

TEST(SharedName, ReadsAndComparesAsItsBytes) {
    // Empty text holds no block; NUL and high bytes are bytes like any other.
    const std::string withNul("a\0b\xFF", 4);
    for (const std::string& text : {std::string(), std::string("x"), withNul, std::string(300, 'y')}) {
        const SharedName name(text);
        EXPECT_EQ(name.empty(), text.empty());
        EXPECT_EQ(name.ShareCount(), text.empty() ? 0u : 1u);
        EXPECT_EQ(name.size(), text.size());
        EXPECT_EQ(std::string_view(name), text);
        const std::string& asString = name;
        EXPECT_EQ(asString, text);
        EXPECT_EQ(std::string(name.begin(), name.end()), text);
        EXPECT_TRUE(name == text && text == name && name == std::string_view(text));
    }
    // Order and equality as std::string's, whether or not the blocks are shared.
    const std::vector<std::string> texts = {"", "a", "ab", "b", "\xC0\xC1", std::string("a\0", 2)};
    for (const std::string& x : texts) {
        for (const std::string& y : texts) {
            const SharedName nx(x), ny(y);
            EXPECT_EQ(nx == ny, x == y) << x << " / " << y;
            EXPECT_EQ(nx < ny, x < y) << x << " / " << y;
            EXPECT_EQ(nx < y, x < y) << x << " / " << y;
            EXPECT_EQ(x < ny, x < y) << x << " / " << y;
        }
    }
    // A key of std::string maps, found by its text.
    std::map<std::string, int> byName{{"alpha", 1}};
    const SharedName alpha("alpha");
    EXPECT_EQ(byName.count(alpha), 1u);
    EXPECT_EQ(std::string("[") + alpha + "]", "[alpha]");
}

TEST(SharedNamePool, GivesOneBlockPerDistinctName) {
    SharedNamePool pool;
    const SharedName first = pool.Intern("Проект"_w);
    const SharedName again = pool.Intern(std::string("Проект"_w));
    EXPECT_TRUE(first.SharesBlockWith(again));
    EXPECT_FALSE(pool.Intern("Задача"_w).SharesBlockWith(first));
    EXPECT_TRUE(pool.Intern("").empty());
    // Many names, and names that differ only in the middle, stay apart.
    const auto task = [](std::size_t i) {
        return std::string("Задача номер "_w) + std::to_string(i) + std::string(" по проекту Альфа"_w);
    };
    std::vector<SharedName> names;
    for (std::size_t i = 0; i < 5000; ++i) names.push_back(pool.Intern(task(i)));
    for (std::size_t i = 0; i < 5000; ++i) {
        ASSERT_EQ(names[i], task(i));
        ASSERT_TRUE(pool.Intern(task(i)).SharesBlockWith(names[i]));
    }
    // However many names a reader meets, the pool keeps a bounded number
    // alive, and what it handed out stays as it was.
    for (std::size_t i = 5000; i < 3 * SharedNamePool::kMaxPooledNames; ++i) {
        pool.Intern(task(i));
        ASSERT_LE(pool.Size(), SharedNamePool::kMaxPooledNames);
    }
    EXPECT_EQ(names[4999], task(4999));
    EXPECT_EQ(names[4999].ShareCount(), 1u);
    // The names handed out outlive the pool's shares.
    pool.Clear();
    EXPECT_EQ(first.ShareCount(), 2u);  // first and again
    EXPECT_EQ(first, "Проект"_w);
}

TEST(SharedNamePool, RecordsOfALoadShareTheirNamesAndOutliveTheParser) {
    std::string text;
    for (int i = 0; i < 100; ++i) {
        text += Line(Activity, 1709620200 + i * 60, std::string("Иванов Иван Иванович"_w),
                     "P" + std::to_string(i % 3), std::string("Разработка"_w), 3);
    }
    std::vector<ProtoRecord> records;
    {
        CLogParser parser;
        ASSERT_TRUE(parser.ProcessText(text));
        records = parser.records;
    }
    ASSERT_EQ(records.size(), 100u);
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_TRUE(records[i].user.SharesBlockWith(records[0].user));
        EXPECT_TRUE(records[i].project.SharesBlockWith(records[i % 3].project));
    }
    // The parser's pool and its records are gone: only these records hold the name.
    EXPECT_EQ(records[0].user.ShareCount(), 100u);
    EXPECT_EQ(records[0].user, "Иванов Иван Иванович"_w);
    // Changing one record's name changes no other.
    records[5].task = "Тестирование"_w;
    EXPECT_EQ(records[4].task, "Разработка"_w);
    EXPECT_EQ(records[5].FormatLine(),
              Line(Activity, 1709620200 + 5 * 60, std::string("Иванов Иван Иванович"_w), "P2",
                   std::string("Тестирование"_w), 3));
}

// Copies of one record on several threads: the shared count is the only
// thing they touch together (run under ThreadSanitizer too).
TEST(SharedNamePool, CopiesOnSeveralThreadsKeepTheCountRight) {
    SharedNamePool pool;
    ProtoRecord record;
    record.user = pool.Intern("Петров"_w);
    record.project = pool.Intern("Проект"_w);
    record.task = pool.Intern("Задача"_w);
    pool.Clear();
    std::vector<std::thread> threads;
    std::vector<std::string> seen(4);
    for (std::size_t t = 0; t < 4; ++t) {
        threads.emplace_back([&record, &seen, t] {
            std::vector<ProtoRecord> copies;
            for (int i = 0; i < 2000; ++i) copies.push_back(record);
            for (int i = 0; i < 1000; ++i) copies.pop_back();
            seen[t] = copies.back().FormatLine();
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string& line : seen) EXPECT_EQ(line, record.FormatLine());
    EXPECT_EQ(record.user.ShareCount(), 1u);
    EXPECT_EQ(record.task.ShareCount(), 1u);
}

}  // namespace
}  // namespace kavus
