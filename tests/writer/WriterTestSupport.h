#pragma once

// Helpers of the writer tests: appending the way a client does, records, and
// the shared temporary folders, files, zones and local times.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/Files.h"
#include "common/LocalTimes.h"
#include "common/ProtoLines.h"
#include "common/TempDir.h"
#include "common/TimeZone.h"
#include "platform/LocalTime.h"
#include "protocol/ProtoRecord.h"

namespace kavus::test {

inline ino_t InodeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_ino;
}

// Appends as a well-behaved client does: one write under flock(LOCK_EX).
inline void AppendLocked(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

inline const std::string kData = std::string(KAVUS_TEST_DATA_DIR) + "/rewrite/";

}  // namespace kavus::test
