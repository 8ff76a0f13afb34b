#include <gtest/gtest.h>

#include "platform/Text1251.h"
#include "protocol/ProtoRecord.h"

namespace kavus {
namespace {

TEST(ProtoRecordLine, WorkedExampleReadsAndWritesBack) {
    const std::vector<std::string> fields = {"1", "20240305093000", "User1", "Alpha", "Design", "3"};
    ProtoRecord r;
    std::string error;
    ASSERT_TRUE(r.ParseFields(fields, error)) << error;
    EXPECT_EQ(r.FormatLine(), "1;20240305093000;User1;Alpha;Design;3;\r\n");
}

}  // namespace
}  // namespace kavus
