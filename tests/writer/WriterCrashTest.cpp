// The writer under a killed process, a full disk and clients that keep
// appending: the protocol is always either its old or its new content, and no
// line a client appended is lost.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "WriterTestSupport.h"
#include "common/CliRun.h"
#include "common/ForkKill.h"
#include "platform/KeyedDigest.h"
#include "platform/Text1251.h"
#include "protocol/LogParser.h"
#include "protocol/ProtocolRead.h"
#include "protocol/ProtocolRewrite.h"
#include "protocol/RollbackCopy.h"

namespace kavus {
namespace {

using test::Local;
using test::ReadBytes;
using test::Record;

// A protocol of a morning: activities with presence marks between them.
std::string MorningProtocol(int activities) {
    std::vector<ProtoRecord> records;
    for (int i = 0; i < activities; ++i) {
        const TimeValue t = Local(2024, 3, 5, 8, 0) + i * 600;
        records.push_back(Record(Activity, t, "User1", "Alpha", "Task" + std::to_string(i), 3));
        records.push_back(Record(Presence, t + 300, "User1", "Alpha", "Task" + std::to_string(i), 3));
    }
    return test::Lines(records);
}

// Two edits, one making the file shorter, one making it longer.
void Edit(CLogParser& parser, bool lengthen) {
    parser.Normalize(false);
    std::vector<ProtoRecord> records;
    parser.GetRecordsWithoutMarks(records);
    if (lengthen) {
        for (ProtoRecord& r : records)
            r.SetProject("Alpha, a project whose name makes every line twice as long as it was", 4);
    } else {
        records.erase(records.begin() + 1);
    }
    parser.SetRecords(records);
}

bool LoadEditSave(const std::string& path, bool lengthen, std::string& saveError) {
    CLogParser parser;
    std::string errors;
    if (!parser.LoadProtocol(path, errors)) return false;
    Edit(parser, lengthen);
    return parser.SaveProtocol(path, saveError);
}

std::string ExpectedAfterEdit(const std::string& old, bool lengthen) {
    test::TempDir scratch;
    const std::string path = scratch.Write("p.wlg", old);
    std::string saveError;
    EXPECT_TRUE(LoadEditSave(path, lengthen, saveError)) << saveError;
    return ReadBytes(path);
}

TEST(ProtocolRewriteCrash, KilledSaveLeavesOldOrNewContentAndNoStrayFile) {
    const std::string old = MorningProtocol(12);
    const std::string expected[2] = {ExpectedAfterEdit(old, false), ExpectedAfterEdit(old, true)};
    ASSERT_LT(expected[0].size(), old.size());
    ASSERT_GT(expected[1].size(), old.size());
    const std::string lateLine = "1;20240305150000;User1;Beta;After the crash;1;\r\n";

    // How long a save takes here, so that the kills spread over all of it.
    std::chrono::nanoseconds saveTime{0};
    {
        test::TempDir scratch;
        for (int i = 0; i < 5; ++i) {
            const std::string path = scratch.Write("p.wlg", old);
            CLogParser parser;
            std::string errors, saveError;
            ASSERT_TRUE(parser.LoadProtocol(path, errors));
            Edit(parser, i % 2 == 1);
            const auto start = std::chrono::steady_clock::now();
            ASSERT_TRUE(parser.SaveProtocol(path, saveError));
            saveTime = std::max(saveTime, std::chrono::steady_clock::now() - start);
        }
    }

    test::TempDir dir;
    const std::string path = dir.File("p.wlg");
    std::mt19937 random(20240305);
    std::map<std::string, int> seen;
    constexpr int kIterations = 300;
    for (int iteration = 0; iteration < kIterations; ++iteration) {
        SCOPED_TRACE("iteration " + std::to_string(iteration));
        const bool lengthen = iteration % 2 == 1;
        const bool appendAfterCrash = iteration % 3 == 0;
        dir.Write("p.wlg", old);

        CLogParser parser;
        const auto load = [&] {
            std::string errors;
            if (!parser.LoadProtocol(path, errors)) return false;
            Edit(parser, lengthen);
            return true;
        };
        const auto save = [&] {
            std::string saveError;
            return parser.SaveProtocol(path, saveError);
        };
        const auto delay = std::chrono::nanoseconds(
            std::uniform_int_distribution<std::int64_t>(0, saveTime.count())(random));
        const test::KillOutcome outcome = test::ForkAndKill(load, save, delay);
        ASSERT_TRUE(outcome.forked);
        ASSERT_TRUE(outcome.killed || outcome.exitCode == 0) << "exit code " << outcome.exitCode;

        const bool copyLeft = test::Exists(RollbackCopyPath(path));
        const std::string atKill = ReadBytes(path);
        const char* const moment =
            !copyLeft ? (atKill == old ? "not begun" : "finished")
                      : (atKill == old ? "copy made, untouched"
                                       : (atKill == expected[lengthen] ? "copy left after the rewrite"
                                                                       : "interrupted rewrite"));
        seen[moment]++;
        // The time a save takes varies with the disk; keep the kills inside it.
        if (std::string_view(moment) == "finished") saveTime = saveTime * 9 / 10;
        if (std::string_view(moment) == "not begun") saveTime = saveTime * 11 / 10;
        if (appendAfterCrash) test::AppendLocked(path, lateLine);

        ASSERT_TRUE(RecoverInterruptedRewrite(path));
        const std::string late = appendAfterCrash ? lateLine : "";
        const std::string now = ReadBytes(path);
        EXPECT_TRUE(now == old + late || now == expected[lengthen] + late) << now;
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"p.wlg"});
        if (HasFailure()) break;
    }
    for (const auto& [what, count] : seen) std::printf("  %-30s %d\n", what.c_str(), count);
    // The kills must have hit the rewrite itself, not only its edges.
    EXPECT_GT(seen["interrupted rewrite"], 0);
}

// Loads the protocol and gives the parser twenty records of its own in place
// of the protocol's.
bool LoadTwentyLonger(CLogParser& parser, const std::string& path) {
    std::string errors;
    if (!parser.LoadProtocol(path, errors)) return false;
    std::vector<ProtoRecord> many;
    for (int i = 0; i < 20; ++i)
        many.push_back(Record(Activity, Local(2024, 3, 5, 9, i), "User1", "Alpha", "Longer", 1));
    parser.SetRecords(many);
    return true;
}

TEST(ProtocolRewriteCrash, FullDiskKeepsTheOldContent) {
    // A file size limit stands in for a full disk: writes beyond it fail with
    // EFBIG (the signal that would come with them is ignored).
    const std::string old = MorningProtocol(2);
    struct Case {
        const char* name;
        rlim_t limit;
    };
    const Case cases[] = {
        {"no room for the rollback copy", 40},
        {"no room for the copy's content", static_cast<rlim_t>(old.size() + 100)},
        // The copy's header and the old content fit; the longer protocol
        // does not, so the save fails after it began to change it.
        {"room for the copy, not for the new content", static_cast<rlim_t>(old.size() + 200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = dir.Write("p.wlg", old);
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(report[0]);
            CLogParser parser;
            std::string saveError;
            if (!LoadTwentyLonger(parser, path)) ::_exit(2);
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{c.limit, c.limit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
            const bool saved = parser.SaveProtocol(path, saveError);
            if (::write(report[1], saveError.data(), saveError.size()) < 0) ::_exit(4);
            ::_exit(saved ? 0 : 1);
        }
        ::close(report[1]);
        std::string saveError;
        char buf[512];
        for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;)
            saveError.append(buf, static_cast<size_t>(n));
        ::close(report[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(saveError, std::string("Файл протокола не записан: "_w) + path +
                                 std::string("\r\nошибка записи (возможно, диск заполнен), прежнее "
                                             "содержимое файла сохранено"_w));
        EXPECT_EQ(ReadBytes(path), old);
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"p.wlg"});
    }
}

// Runs a save of twenty records into a file size limit that kills the process
// (SIGXFSZ) the moment the save first changes the protocol: its length. The
// limit must leave room for the copy, its header and the old content.
void SaveKilledAtTheFirstChange(const std::string& path, rlim_t limit) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CLogParser parser;
        std::string saveError;
        if (!LoadTwentyLonger(parser, path)) ::_exit(2);
        ::signal(SIGXFSZ, SIG_DFL);
        const rlimit noCore{0, 0}, size{limit, limit};
        if (::setrlimit(RLIMIT_CORE, &noCore) != 0 || ::setrlimit(RLIMIT_FSIZE, &size) != 0) ::_exit(3);
        parser.SaveProtocol(path, saveError);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
}

TEST(ProtocolRewriteCrash, KilledAtTheFirstChangeKeepsLaterAppendsAndNewFiles) {
    const std::string old = MorningProtocol(2);
    const std::string late = "1;20240305150000;User1;Beta;After the crash;1;\r\n";
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "protocol replaced by a new file after the crash" : "protocol kept");
        test::TempDir dir;
        const std::string path = dir.Write("p.wlg", old);
        SaveKilledAtTheFirstChange(path, old.size() + 200);
        ASSERT_TRUE(test::Exists(RollbackCopyPath(path)));
        ASSERT_EQ(ReadBytes(path), old);

        if (replaced) {
            std::filesystem::remove(path);
            dir.Write("p.wlg", late);
        } else {
            test::AppendLocked(path, late);
        }
        if (!replaced) {
            ASSERT_TRUE(RecoverInterruptedRewrite(path));
            EXPECT_EQ(ReadBytes(path), old + late);
            EXPECT_EQ(dir.Names(), std::vector<std::string>{"p.wlg"});
            continue;
        }
        // Another file under the name: the copy may be all that is left of
        // the old content, so it stays, is named, and no save overwrites
        // either.
        EXPECT_FALSE(RecoverInterruptedRewrite(path));
        EXPECT_EQ(ReadBytes(path), late);
        EXPECT_EQ(UntrustedRollbackCopies(path), std::vector<std::string>{RollbackCopyPath(path)});
        CLogParser parser;
        std::string errors, saveError;
        ASSERT_TRUE(parser.LoadProtocol(path, errors));
        EXPECT_FALSE(parser.SaveProtocol(path, saveError));
        EXPECT_NE(saveError.find("копия для отката оставлена"_w), std::string::npos);
        EXPECT_EQ(ReadBytes(path), late);
        EXPECT_EQ(dir.Names().size(), 2u);
    }
}

// The length that the save killed by SaveKilledAtTheFirstChange was making the
// protocol, as its copy's header tells.
std::uint64_t TargetLengthIn(const std::string& copy) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= std::uint64_t{static_cast<unsigned char>(copy.at(32 + i))} << (8 * i);
    return v;
}

// Leaves a copy beside the protocol, signed with the key in keyFile, from a
// save killed right after it extended the protocol with zeros: an interrupted
// rewrite that the copy's maker would undo. Returns the protocol's bytes.
std::string InterruptedBy(const std::string& keyFile, const std::string& path, const std::string& old) {
    UseSupervisorKeyFile(keyFile);
    SaveKilledAtTheFirstChange(path, old.size() + 200);
    UseSupervisorKeyFile("");
    const std::string copy = ReadBytes(RollbackCopyPath(path));
    const std::string torn = old + std::string(TargetLengthIn(copy) - old.size(), '\0');
    std::ofstream(path, std::ios::binary | std::ios::trunc) << torn;
    return torn;
}

TEST(SharedFolder, ACopyOfAnotherSupervisorIsReportedNotRestoredAndItsMakerRestoresIt) {
    const std::string old = MorningProtocol(2);
    test::TempDir dir;
    const std::string path = dir.Write("p.wlg", old);
    const std::string otherKey = dir.File("other.key");
    const std::string torn = InterruptedBy(otherKey, path, old);
    const std::string copy = RollbackCopyPath(path);
    const std::string copyBytes = ReadBytes(copy);

    // This console has another key: every reader leaves both files alone.
    std::string bytes;
    bool whole = false;
    ASSERT_TRUE(ReadProtocolBytes(path, kWholeProtocol, bytes, whole));
    EXPECT_EQ(bytes, torn);
    EXPECT_EQ(UntrustedRollbackCopies(path), std::vector<std::string>{copy});
    const test::CliRun check = test::RunCli({"check", path});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_NE(check.err.find("Рядом с протоколом лежит копия для отката, сделанная не этой консолью"),
              std::string::npos)
        << check.err;
    EXPECT_NE(check.err.find(copy), std::string::npos);
    EXPECT_EQ(ReadBytes(path), torn);
    EXPECT_EQ(ReadBytes(copy), copyBytes);

    // The machine that made it restores it.
    UseSupervisorKeyFile(otherKey);
    EXPECT_TRUE(RecoverInterruptedRewrite(path));
    UseSupervisorKeyFile("");
    EXPECT_EQ(ReadBytes(path), old);
    EXPECT_FALSE(test::Exists(copy));
}

TEST(SharedFolder, ForgedOrMovedCopiesNeverChangeTheProtocol) {
    const std::string old = MorningProtocol(2);
    struct Case {
        const char* name;
        std::function<void(const std::string& copy, const std::string& folder)> forge;
    };
    const std::vector<Case> cases = {
        {"the rollback content changed after signing",
         [](const std::string& copy, const std::string&) {
             std::string bytes = ReadBytes(copy);
             bytes[bytes.size() - 3] = 'X';
             std::ofstream(copy, std::ios::binary | std::ios::trunc) << bytes;
         }},
        {"a header built by hand: unsigned kind, identity fields of zero",
         [](const std::string& copy, const std::string&) {
             std::string bytes = ReadBytes(copy);
             bytes.replace(0, 8, "KAVUSRBK");
             std::fill(bytes.begin() + 80, bytes.begin() + 120, '\0');
             std::ofstream(copy, std::ios::binary | std::ios::trunc) << bytes;
         }},
        {"another protocol's copy under this one's name",
         [&old](const std::string& copy, const std::string& folder) {
             test::TempDir other;
             const std::string petrov = other.Write("petrov.wlg", "1;20240305090000;Petrov;P;T;1;\r\n");
             (void)InterruptedBy("", petrov, ReadBytes(petrov));
             std::filesystem::copy_file(RollbackCopyPath(petrov), copy,
                                        std::filesystem::copy_options::overwrite_existing);
             (void)old;
             (void)folder;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = dir.Write("p.wlg", old);
        const std::string torn = InterruptedBy("", path, old);
        const std::string copy = RollbackCopyPath(path);
        c.forge(copy, dir.File(""));
        const std::string forged = ReadBytes(copy);
        std::string bytes;
        bool whole = false;
        ASSERT_TRUE(ReadProtocolBytes(path, kWholeProtocol, bytes, whole));
        EXPECT_EQ(bytes, torn);
        EXPECT_TRUE(RecoverInterruptedRewrite(path));
        EXPECT_EQ(ReadBytes(path), torn);
        EXPECT_EQ(ReadBytes(copy), forged);
        EXPECT_EQ(UntrustedRollbackCopies(path), std::vector<std::string>{copy});
    }
}

TEST(SharedFolder, ARemountedShareStillRecoversAnotherFileIsRefused) {
    const std::string old = MorningProtocol(2);
    test::TempDir dir;
    const std::string path = dir.Write("p.wlg", old);
    const std::string torn = InterruptedBy("", path, old);
    const std::string copy = ReadBytes(RollbackCopyPath(path));
    std::string key;
    ASSERT_TRUE(SupervisorKey(key));
    const struct stat st = [&] {
        struct stat s {};
        EXPECT_EQ(::lstat(path.c_str(), &s), 0);
        return s;
    }();
    const FileId remounted{static_cast<std::uint64_t>(st.st_dev) + 17, static_cast<std::uint64_t>(st.st_ino)};
    CopyVerdict verdict = JudgeRollbackCopy(copy, "p.wlg", torn, &remounted, key);
    EXPECT_EQ(verdict.kind, CopyVerdict::Kind::Restore);
    EXPECT_EQ(verdict.rollback, old);
    EXPECT_EQ(verdict.appended, "");
    // The share seen at another path still names the same protocol.
    const FileId another{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino) + 1};
    EXPECT_EQ(JudgeRollbackCopy(copy, "p.wlg", torn, &another, key).kind, CopyVerdict::Kind::Mismatch);
    EXPECT_EQ(JudgeRollbackCopy(copy, "q.wlg", torn, &remounted, key).kind, CopyVerdict::Kind::Unverified);
    EXPECT_EQ(JudgeRollbackCopy(copy, "p.wlg", torn, &remounted, std::string(32, 'k')).kind,
              CopyVerdict::Kind::Unverified);
}

TEST(SharedFolder, NothingIsWrittenThroughALinkedProtocol) {
    // A hard link is a second name of the same file: written in place, the
    // protocol would change the file outside the share as well.
    for (const bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "hard link" : "symbolic link");
        test::TempDir outside;
        const std::string secret = "root's own file, mode 0600\n";
        const std::string target = outside.Write("secret", secret);
        ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
        test::TempDir dir;
        const std::string path = dir.File("x.wlg");
        if (hard)
            std::filesystem::create_hard_link(target, path);
        else
            std::filesystem::create_symlink(target, path);

        CLogParser parser;
        std::string errors, saveError;
        ASSERT_TRUE(parser.LoadProtocol(path, errors));  // read as the reports read it
        parser.SetRecords({Record(Activity, Local(2024, 3, 5, 9, 0), "U", "P", "T", 1)});
        EXPECT_FALSE(parser.SaveProtocol(path, saveError));
        EXPECT_EQ(saveError,
                  std::string("Файл протокола не записан: "_w) + path +
                      std::string("\r\nфайл протокола является ссылкой на другой файл, запись через нее "
                                  "запрещена"_w));
        test::TempDir data;
        const test::CliRun rewrite = test::RunCli({"rewrite", "--data", data.Path(), path});
        EXPECT_EQ(rewrite.exitCode, 1);
        // The same refusal as the save's, before anything was kept of the target.
        EXPECT_NE(rewrite.err.find("является ссылкой на другой файл"), std::string::npos) << rewrite.err;
        EXPECT_EQ(ReadBytes(target), secret);
        // Nor was it kept as a backup among the supervisor's own files.
        EXPECT_EQ(data.Names(), std::vector<std::string>{});
        // Nothing of the target was copied into the share either.
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"x.wlg"});
        EXPECT_EQ(std::filesystem::is_symlink(path), !hard);
    }
}

TEST(SharedFolder, AReaderNeverTakesAProtocolHalfRewrittenUnderTheLock) {
    const std::string old = MorningProtocol(2);
    test::TempDir dir;
    const std::string path = dir.Write("p.wlg", old);
    const ScopedProtocolLockWait wait(std::chrono::milliseconds(300));
    const int held = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // A save of another console caught half way: its copy tells us nothing.
    const std::string torn = old.substr(0, old.size() / 2) + std::string(old.size() / 2, '\0');
    std::ofstream(path, std::ios::binary | std::ios::trunc) << torn;
    std::ofstream(RollbackCopyPath(path), std::ios::binary) << "KAVUSRB3 signed by someone else";
    std::string bytes = "stale";
    bool whole = false;
    EXPECT_FALSE(ReadProtocolBytes(path, kWholeProtocol, bytes, whole));
    EXPECT_EQ(bytes, "");
    std::filesystem::remove(RollbackCopyPath(path));
    // No copy at all: whoever holds the lock, no save is at work on the
    // protocol (a save changes it only once its copy is complete), so what it
    // holds is read.
    EXPECT_TRUE(ReadProtocolBytes(path, kWholeProtocol, bytes, whole));
    EXPECT_EQ(bytes, torn);
    ::close(held);
    EXPECT_TRUE(ReadProtocolBytes(path, kWholeProtocol, bytes, whole));
    EXPECT_EQ(bytes, torn);
}

// Appends numbered lines under flock(2), a burst after each tick of the saver.
void AppendBurstsAndExit(const std::string& path, int tickFd, int bursts, int perBurst) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) ::_exit(2);
    const TimeValue base = Local(2024, 3, 6, 0, 0);
    int n = 0;
    for (int b = 0; b < bursts; ++b) {
        for (int i = 0; i < perBurst; ++i, ++n) {
            const std::string line =
                "1;" + FormatStamp(base + n) + ";Client;Stress;A" + std::to_string(n) + ";1;\r\n";
            if (::flock(fd, LOCK_EX) != 0) ::_exit(3);
            if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(4);
            ::flock(fd, LOCK_UN);
        }
        char tick;
        if (::read(tickFd, &tick, 1) != 1) break;  // the saver has stopped
    }
    ::_exit(0);
}

TEST(ProtocolRewriteStress, NoLineAppendedUnderTheLockIsLostWhileSavesRun) {
    constexpr int kBursts = 40, kPerBurst = 125;  // 5000 lines by flock(2)
    constexpr int kCommandLines = 200;            // and these by the flock command
    test::TempDir dir;
    std::vector<ProtoRecord> initial;
    for (int i = 0; i < 10; ++i)
        initial.push_back(Record(Activity, Local(2024, 3, 5, 8, i), "Client", "Alpha",
                                 std::string("I").append(std::to_string(i)), 1));
    const std::string path = dir.Write("p.wlg", test::Lines(initial));

    // The burst client goes away while ticks may still be sent.
    struct IgnorePipe {
        void (*previous)(int) = ::signal(SIGPIPE, SIG_IGN);
        ~IgnorePipe() { ::signal(SIGPIPE, previous); }
    } ignorePipe;
    int ticks[2];
    ASSERT_EQ(::pipe(ticks), 0);
    ASSERT_EQ(::fcntl(ticks[1], F_SETFL, O_NONBLOCK), 0);
    const pid_t bursts = ::fork();
    ASSERT_GE(bursts, 0);
    if (bursts == 0) {
        ::close(ticks[1]);
        AppendBurstsAndExit(path, ticks[0], kBursts, kPerBurst);
    }
    ::close(ticks[0]);
    // A client as simple as a shell line: each append inside `flock FILE ...`.
    const std::string script =
        "i=0; while [ $i -lt " + std::to_string(kCommandLines) +
        " ]; do flock \"$0\" sh -c 'printf \"1;20240307%02d%02d%02d;Client;Stress;B%d;1;\\r\\n\" "
        "$(($1/3600)) $(($1/60%60)) $(($1%60)) $1 >> \"$0\"' \"$0\" $i; i=$((i+1)); done";
    const pid_t command = ::fork();
    ASSERT_GE(command, 0);
    if (command == 0) {
        ::execlp("sh", "sh", "-c", script.c_str(), path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }

    int saved = 0, failed = 0;
    bool burstsDone = false, commandDone = false;
    for (int round = 0; round < 5000 && !(burstsDone && commandDone); ++round) {
        CLogParser parser;
        std::string errors, saveError;
        ASSERT_TRUE(parser.LoadProtocol(path, errors));
        parser.Normalize(false);
        std::vector<ProtoRecord> records;
        parser.GetRecordsWithoutMarks(records);
        records[0].SetProject(round % 2 ? "Alpha" : "Beta", 1);
        parser.SetRecords(records);
        if (parser.SaveProtocol(path, saveError)) {
            ++saved;
        } else {
            // Only a load that ended inside a line being appended may fail.
            ++failed;
            EXPECT_EQ(saveError, std::string("Файл протокола не записан: "_w) + path +
                                     std::string("\r\nфайл изменен другой программой после чтения"_w));
        }
        (void)::write(ticks[1], "t", 1);
        int status;
        if (!burstsDone && ::waitpid(bursts, &status, WNOHANG) == bursts) {
            burstsDone = true;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        if (!commandDone && ::waitpid(command, &status, WNOHANG) == command) {
            commandDone = true;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
    }
    ::close(ticks[1]);
    if (!burstsDone) ::waitpid(bursts, nullptr, 0);
    if (!commandDone) ::waitpid(command, nullptr, 0);
    std::printf("  %d saves, %d refused\n", saved, failed);
    EXPECT_GE(saved, kBursts);

    CLogParser final;
    std::string errors;
    ASSERT_TRUE(final.LoadProtocol(path, errors));
    EXPECT_EQ(errors, "");
    std::map<std::string, int> tasks;
    for (const ProtoRecord& r : final.records) tasks[r.task]++;
    EXPECT_EQ(final.records.size(), 10u + kBursts * kPerBurst + kCommandLines);
    for (int n = 0; n < kBursts * kPerBurst; ++n)
        EXPECT_EQ(tasks[std::string("A").append(std::to_string(n))], 1) << n;
    for (int n = 0; n < kCommandLines; ++n)
        EXPECT_EQ(tasks[std::string("B").append(std::to_string(n))], 1) << n;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"p.wlg"});
}

}  // namespace
}  // namespace kavus
