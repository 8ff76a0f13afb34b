// Reads of parts of a protocol, as the panel and the report cache make them.
// The shared lock they take is flock's: on Windows readers take none.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "common/TempDir.h"
#include "protocol/ProtocolRead.h"

namespace kavus {
namespace {

// A read that could not have the shared lock because someone kept the
// exclusive one is not taken as the protocol's content: the reader goes the
// way of the whole read, which waits for that lock as a save would.
TEST(ProtocolPartReader, AReadUnderALockHeldByAnotherIsNotSettled) {
    test::TempDir dir;
    const std::string line = "1;20240305090000;U;Alpha;T;1;\r\n";
    const std::string path = dir.Write("p.wlg", line);
    {
        ProtocolPartReader reader;
        ASSERT_TRUE(reader.Open(path));
        std::string bytes;
        ASSERT_TRUE(reader.Read(0, reader.Stamp().length, bytes));
        EXPECT_EQ(bytes, line);
        EXPECT_TRUE(reader.Settled());
    }
    const int holder = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    {
        ProtocolPartReader reader;
        ASSERT_TRUE(reader.Open(path));
        std::string bytes;
        ASSERT_TRUE(reader.Read(0, reader.Stamp().length, bytes));
        EXPECT_FALSE(reader.Settled());
    }
    ::close(holder);
}

}  // namespace
}  // namespace kavus

#endif
