/*
 * Drives CLogParser saves against real files in temporary folders and compares the resulting
 * bytes, error text and folder contents. A parser that has loaded a file remembers what it read,
 * so a later SaveProtocol can keep bytes appended since then and refuse other changes; a parser
 * filled only through SetRecords has no such baseline and replaces the file. Most tests therefore
 * follow the order load, edit, disturb the file, save, and a refused save must leave the file as
 * it was. The last tests turn to the rollback copies, whose names come from RollbackCopyPath and
 * are numbered by slot, and which a finished save leaves no trace of.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "WriterTestSupport.h"
#include "platform/Text1251.h"
#include "protocol/LogParser.h"
#include "protocol/ProtocolRewrite.h"

namespace kavus {
namespace {

using test::Local;
using test::ReadBytes;
using test::Record;

// Builds the full message a failed save must return, so tests compare whole strings. The reason
// follows the path directly, which is why the reasons passed in bring their own leading line
// break.
std::string Failure(const std::string& path, std::string_view reason) {
    return std::string("Файл протокола не записан: "_w) + path + std::string(reason);
}

// The edit path of the viewer, confirmed without changes.
bool SaveUnchanged(CLogParser& parser, const std::string& path, std::string& saveError) {
    // Load messages stay local, and a failed load returns before saveError is touched. A caller
    // that finds a particular text in saveError thus knows that the save, not the load, refused.
    std::string errors;
    if (!parser.LoadProtocol(path, errors)) return false;
    parser.Normalize(false);
    std::vector<ProtoRecord> records;
    // Presence marks are left out here, so the save normally writes fewer lines than were loaded
    // even though nobody edited anything.
    parser.GetRecordsWithoutMarks(records);
    parser.SetRecords(records);
    return parser.SaveProtocol(path, saveError);
}

TEST(SaveProtocol, EditPathWritesTheLineFormatInPlace) {
    // The fixture has a presence mark in the middle and at the end, a 12-digit
    // stamp, a five-field line, a blank line, two bad lines, quoting, a
    // seven-field line and a record out of time order with an equal time.
    test::TempDir dir;
    // Works on a copy, since the save overwrites its target and the fixture must stay as it is.
    const std::string path = dir.Write("p.wlg", ReadBytes(test::kData + "mixed.wlg"));
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // Taken before the save so that the later comparison can tell writing in place from writing a
    // new file and renaming it over the old one. After a rename, the client's open handle would
    // point at a file no longer reachable by its name.
    const ino_t inode = test::InodeOf(path);
    // A client that keeps its handle open across the save.
    const int client = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(client, 0);

    CLogParser parser;
    // A non-empty start value shows that a successful save clears the message rather than leaving
    // it alone.
    std::string saveError = "stale";
    ASSERT_TRUE(SaveUnchanged(parser, path, saveError));
    EXPECT_EQ(saveError, "");
    const std::string expected = ReadBytes(test::kData + "mixed.expected.wlg");
    EXPECT_EQ(ReadBytes(path), expected);
    EXPECT_EQ(test::InodeOf(path), inode);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // The rollback copy made during the save must be gone again once it has succeeded.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"p.wlg"});

    // The client's handle still writes into the protocol.
    const std::string line = "1;20240305150000;User;P;T;1;\r\n";
    // With O_APPEND the kernel puts the write at the current end of the file, so the handle needs
    // no seek although the save changed the length under it.
    ASSERT_EQ(::write(client, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ::close(client);
    EXPECT_EQ(ReadBytes(path), expected + line);

    // The same parser saves again: its records are the file's beginning now,
    // so the client's line is carried, not lost and not doubled.
    ASSERT_TRUE(parser.SaveProtocol(path, saveError)) << saveError;
    EXPECT_EQ(ReadBytes(path), expected + line);
}

TEST(SaveProtocol, EmptyRecordListLeavesLengthZero) {
    test::TempDir dir;
    // Nothing but presence marks: the edit path drops both lines and hands an empty list to the
    // save.
    const std::string marks = "3;20240305094000;U;P;T;3;\r\n3;20240305095000;U;P;T;3;\r\n";

    const std::string loaded = dir.Write("loaded.wlg", marks);
    CLogParser viaEdit;
    std::string saveError;
    ASSERT_TRUE(SaveUnchanged(viaEdit, loaded, saveError)) << saveError;
    // An empty result must be a file of length zero, not a deleted file, because clients expect to
    // go on appending under this name.
    EXPECT_TRUE(std::filesystem::exists(loaded));
    EXPECT_EQ(std::filesystem::file_size(loaded), 0u);

    // Records set by hand (no load): the file is written fresh, existing or not.
    const std::string existing = dir.Write("existing.wlg", marks);
    const std::string missing = dir.File("missing.wlg");
    for (const std::string& path : {existing, missing}) {
        SCOPED_TRACE(path);
        CLogParser byHand;
        // Without a load there is no baseline, so the marks in existing.wlg are neither carried
        // over as appended bytes nor reported as a foreign change.
        byHand.SetRecords({});
        ASSERT_TRUE(byHand.SaveProtocol(path, saveError)) << saveError;
        EXPECT_TRUE(std::filesystem::exists(path));
        EXPECT_EQ(std::filesystem::file_size(path), 0u);
    }
    // The expected names are in alphabetical order, not in the order in which the files were
    // created.
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"existing.wlg", "loaded.wlg", "missing.wlg"}));
}

TEST(SaveProtocol, RecordsReadBackEqualAlsoAcrossDaylightSaving) {
    // Quotes and semicolons in every text field, and times on both sides of
    // the clock changes of a zone with daylight saving.
    test::ScopedZone zone("Europe/Berlin");
    // In Berlin the clock jumps from 02:00 to 03:00 on 31 March 2024, so the first two records are
    // one second apart. On 27 October the hour from 02:00 to 03:00 occurs twice; 01:30 and 03:30
    // lie outside it, since a written stamp carries no offset that could tell the two passes
    // apart.
    const std::vector<ProtoRecord> records = {
        Record(Activity, Local(2024, 3, 31, 1, 59, 59), "Us;er", "\"Pro\"ject", "Ta\"s;k", 4),
        Record(WorkFinished, Local(2024, 3, 31, 3, 0, 0), "\"", ";", "\"\"", 0),
        Record(Activity, Local(2024, 10, 27, 1, 30, 0), std::string("Иванов"_w), std::string("Альфа;Бета"_w),
               "", 1),
        Record(Presence, Local(2024, 10, 27, 3, 30, 0), "U", "P", "T", 2),
    };
    test::TempDir dir;
    const std::string path = dir.File("p.wlg");
    CLogParser writer;
    writer.SetRecords(records);
    std::string saveError;
    ASSERT_TRUE(writer.SaveProtocol(path, saveError)) << saveError;

    CLogParser reader;
    std::string errors;
    ASSERT_TRUE(reader.LoadProtocol(path, errors));
    EXPECT_EQ(errors, "");
    // Compares the list straight after loading. Normalize is not called, so nothing is dropped or
    // reordered and the closing Presence record must come back too.
    EXPECT_EQ(reader.records, records);
}

// What a client does to the file between the editor's load and its save.
struct AppendCase {
    const char* name;
    // Raw bytes, not necessarily whole or valid lines. An empty string means the client wrote
    // nothing.
    std::string appended;
};

TEST(SaveProtocol, CarriesOverWhatTheClientAppendedSinceTheLoad) {
    // Of these three lines the mark at 09:10 goes with the marks and Alpha at 09:00 is erased as
    // the edit, so Beta at 10:00 is the one record left to write.
    const std::string before =
        "1;20240305090000;U;Alpha;T;1;\r\n3;20240305091000;U;Alpha;T;1;\r\n1;20240305100000;U;Beta;T;1;\r\n";
    const std::vector<AppendCase> cases = {
        {"nothing", ""},
        {"complete lines, a mark among them", "3;20240305101000;U;Beta;T;1;\r\n1;202403051100;U;Gamma;T\r\n"},
        {"a line still being written", "1;20240305110000;U;Gamma;T;1;\r\n1;2024030511"},
        {"a bad line", "garbage\r\n"},
    };
    for (const AppendCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = dir.Write("p.wlg", before);
        CLogParser parser;
        std::string errors;
        ASSERT_TRUE(parser.LoadProtocol(path, errors));
        parser.Normalize(false);
        std::vector<ProtoRecord> edited;
        parser.GetRecordsWithoutMarks(edited);
        edited.erase(edited.begin());  // the supervisor deletes the first record
        parser.SetRecords(edited);
        // Has to happen after the load and before the save; that gap is what the test is about.
        if (!c.appended.empty()) test::AppendLocked(path, c.appended);

        std::string saveError;
        ASSERT_TRUE(parser.SaveProtocol(path, saveError)) << saveError;
        // The appended bytes exactly as the client wrote them.
        EXPECT_EQ(ReadBytes(path), "1;20240305100000;U;Beta;T;1;\r\n" + c.appended);
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"p.wlg"});
    }
}

// One way of disturbing the file between load and save. The change is a plain function pointer, so
// the lambdas in the table cannot capture anything and get the path as their argument.
struct ChangeCase {
    const char* name;
    std::string loaded;
    // What happens to the file after the load.
    void (*change)(const std::string& path);
    std::string_view reason;
};

// Truncates and refills the file under its existing name, or creates it if absent. An existing
// file keeps its inode, so the save has to notice such a change from the length or the contents.
void Rewrite(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Appended bytes are accepted only if the loaded bytes are still the file's beginning and did not
// end inside a line that has grown since. In the unfinished-line case the load already made a
// record from "U;Be"; carrying "ta;T;1;" behind the rewritten record would leave a stray fragment.
TEST(SaveProtocol, FileChangedOtherwiseThanByAppendingStaysUntouched) {
    const std::string two = "1;20240305090000;U;Alpha;T;1;\r\n1;20240305100000;U;Beta;T;1;\r\n";
    const std::vector<ChangeCase> cases = {
        {"shortened", two, [](const std::string& p) { Rewrite(p, "1;20240305090000;U;Alpha;T;1;\r\n"); },
         "\r\nфайл изменен другой программой после чтения"_w},
        {"rewritten, same length", two,
         [](const std::string& p) {
             // One character differs, Beta against Bet4, and the size is equal, so comparing
             // lengths would not reveal the change.
             Rewrite(p, "1;20240305090000;U;Alpha;T;1;\r\n1;20240305100000;U;Bet4;T;1;\r\n");
         },
         "\r\nфайл изменен другой программой после чтения"_w},
        {"replaced, longer", two,
         [](const std::string& p) {
             // The replacement is longer and still contains both loaded lines, but behind a new
             // first line. Growth alone must not be taken for an append.
             const std::string other = p + ".new";
             Rewrite(other,
                     "1;20240305080000;U;Zeta;T;1;\r\n1;20240305090000;U;Alpha;T;1;\r\n"
                     "1;20240305100000;U;Beta;T;1;\r\n");
             std::filesystem::rename(other, p);
         },
         "\r\nфайл изменен другой программой после чтения"_w},
        {"the line the load ended in, finished since",
         "1;20240305090000;U;Alpha;T;1;\r\n1;20240305100000;U;Be",
         [](const std::string& p) { test::AppendLocked(p, "ta;T;1;\r\n"); },
         "\r\nфайл изменен другой программой после чтения"_w},
        {"deleted", two, [](const std::string& p) { std::filesystem::remove(p); },
         "\r\nфайл удален после чтения"_w},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = dir.Write("p.wlg", c.loaded);
        CLogParser parser;
        std::string errors;
        ASSERT_TRUE(parser.LoadProtocol(path, errors));
        c.change(path);
        const bool existed = test::Exists(path);
        // The snapshot is taken after the change: the other program's version is what a refused
        // save has to preserve, not the text that was loaded.
        const std::string changed = ReadBytes(path);

        std::string saveError;
        EXPECT_FALSE(parser.SaveProtocol(path, saveError));
        EXPECT_EQ(saveError, Failure(path, c.reason));
        // For the deleted case this means the save must not bring the file back.
        EXPECT_EQ(test::Exists(path), existed);
        EXPECT_EQ(ReadBytes(path), changed);
        EXPECT_EQ(dir.Names(), existed ? std::vector<std::string>{"p.wlg"} : std::vector<std::string>{});
    }
}

TEST(SaveProtocol, LoadEndingInsideALineThatStaysSoIsSaved) {
    // A client that died in the middle of a line leaves it so; the save
    // completes the record that the line still made.
    test::TempDir dir;
    const std::string path =
        dir.Write("p.wlg", "1;20240305090000;U;Alpha;T;1;\r\n1;20240305100000;U;Beta;Ta");
    CLogParser parser;
    std::string saveError;
    ASSERT_TRUE(SaveUnchanged(parser, path, saveError)) << saveError;
    // The cut line had no count field. The record loaded from it gets 0, and the save writes the
    // line out in full as "Beta;Ta;0;" with its line end. Unlike the finished-since case above, no
    // bytes arrived after the load, so there is no fragment to misplace.
    EXPECT_EQ(ReadBytes(path), "1;20240305090000;U;Alpha;T;1;\r\n1;20240305100000;U;Beta;Ta;0;\r\n");
}

// Holds the protocol's lock the way the `flock` command does, until released.
class FlockCommand {
public:
    // Returns once the child holds the lock. flock runs the shell only after acquiring it, so the
    // word "locked" arriving on the pipe is the proof; no sleep or polling is needed.
    explicit FlockCommand(const std::string& path) {
        // toChild becomes the child's standard input and fromChild its standard output.
        int toChild[2], fromChild[2];
        EXPECT_EQ(::pipe(toChild), 0);
        EXPECT_EQ(::pipe(fromChild), 0);
        pid_ = ::fork();
        // The child must close its copy of toChild's write end. Otherwise its own "read x" would
        // never see end of file when the parent closes the other copy, and Release would hang in
        // waitpid.
        if (pid_ == 0) {
            ::dup2(toChild[0], 0);
            ::dup2(fromChild[1], 1);
            ::close(toChild[1]);
            ::close(fromChild[0]);
            ::execlp("flock", "flock", path.c_str(), "sh", "-c", "echo locked; read x",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        // Kept open as the signal to hold on: while this end exists, the shell waits in "read x"
        // and flock keeps the lock.
        release_ = toChild[1];
        // Six letters and a terminating zero; the newline from echo stays unread. If flock cannot
        // be started, the child exits with 127, the read returns 0 and the expectation fails
        // instead of blocking.
        char buf[7] = {};
        EXPECT_EQ(::read(fromChild[0], buf, 6), 6);  // blocks until the lock is held
        EXPECT_EQ(std::string(buf), "locked");
        ::close(fromChild[0]);
    }
    ~FlockCommand() { Release(); }
    // Closing comes first, because it ends the shell's read; waiting first would block forever.
    // After waitpid the child has exited and its lock is gone, so the caller can lock at once.
    void Release() {
        if (pid_ <= 0) return;
        ::close(release_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // Makes a second call, such as the destructor's after an explicit Release, do nothing.
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
};

TEST(SaveProtocol, ProtocolThatStaysLockedFailsUntouched) {
    const std::string before = "1;20240305090000;U;Alpha;T;1;\r\n3;20240305091000;U;Alpha;T;1;\r\n";
    const std::string after = "1;20240305090000;U;Alpha;T;1;\r\n";
    // Shortens the time a save waits for the lock, so that the two expected failures do not hold
    // up the test run.
    ScopedProtocolLockWait shortWait(std::chrono::milliseconds(50));
    for (const bool byCommand : {false, true}) {
        SCOPED_TRACE(byCommand ? "the flock command" : "flock(2) on another descriptor");
        test::TempDir dir;
        const std::string path = dir.Write("p.wlg", before);
        CLogParser parser;
        std::string errors, saveError;
        ASSERT_TRUE(parser.LoadProtocol(path, errors));
        parser.Normalize(false);
        {
            // Optional, so the child process exists only in the command case. It is destroyed at
            // the end of this block, which frees the lock before the second save.
            std::optional<FlockCommand> command;
            int fd = -1;
            if (byCommand) {
                command.emplace(path);
            } else {
                // flock locks belong to the open file description, so a
                // second open() in this process conflicts like a client.
                fd = ::open(path.c_str(), O_RDONLY);
                ASSERT_EQ(::flock(fd, LOCK_EX), 0);
            }
            EXPECT_FALSE(parser.SaveProtocol(path, saveError));
            EXPECT_EQ(saveError, Failure(path, "\r\nфайл занят другой программой"_w));
            EXPECT_EQ(ReadBytes(path), before);
            EXPECT_EQ(dir.Names(), std::vector<std::string>{"p.wlg"});
            // No other descriptor shares this open file description, so closing it also releases
            // the lock.
            if (fd >= 0) ::close(fd);
        }
        // The same parser tries again without a new load: a save that failed on the lock must
        // leave its records and its knowledge of the file usable.
        ASSERT_TRUE(parser.SaveProtocol(path, saveError)) << saveError;
        EXPECT_EQ(ReadBytes(path), after);
    }
}

TEST(SaveProtocol, RecordThatNoReaderWouldAcceptFailsUntouched) {
    struct Case {
        const char* name;
        ProtoRecord record;
        // The record as the message prints it: status, time as a plain number, user, project and
        // task, without the count. Text is quoted as in a protocol line, so the project P;Q
        // appears as "P;Q" in quotes.
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"status 0", Record(0, Local(2024, 3, 5, 9, 0), "U", "P", "T", 1),
         "[0;" + std::to_string(Local(2024, 3, 5, 9, 0)) + ";U;P;T;]"},
        {"time before 1970", Record(Activity, -86400, "U", "P;Q", "T", 1), "[1;-86400;U;\"P;Q\";T;]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string before = "1;20240305090000;U;Alpha;T;1;\r\n";
        const std::string path = dir.Write("p.wlg", before);
        CLogParser parser;
        // A valid record stands before the bad one. The whole list has to be checked before
        // writing starts, or the file would already hold the first record when the second is
        // refused.
        parser.SetRecords({Record(Activity, Local(2024, 3, 5, 8, 0), "U", "P", "T", 1), c.record});
        std::string saveError;
        EXPECT_FALSE(parser.SaveProtocol(path, saveError));
        EXPECT_EQ(saveError, Failure(path, "\r\nзапись с недопустимым временем или статусом "_w) + c.shown);
        EXPECT_EQ(ReadBytes(path), before);
    }
}

TEST(SaveProtocol, NothingAfterANulThatTheReadStoppedAtIsDeleted) {
    // Each line is 31 bytes, so this text is 62 bytes long and a NUL placed right after it sits at
    // offset 62.
    const std::string lines = "1;20240305090000;U;Alpha;T;1;\r\n3;20240305091000;U;Alpha;T;1;\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        bool saved;
    };
    const std::vector<Case> cases = {
        {"lines after a run of NULs", lines + std::string(40, '\0') + lines + lines, false},
        {"a NUL inside a line", lines.substr(0, 10) + '\0' + lines.substr(10), false},
        // Zeros hold nothing a save could lose.
        {"only NULs after the last line", lines + std::string(40, '\0'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = dir.Write("p.wlg", c.bytes);
        CLogParser parser;
        std::string saveError;
        // In the refused cases the load itself succeeds with what stands before the NUL. The
        // refusal comes from the save, as the message checked below shows.
        EXPECT_EQ(SaveUnchanged(parser, path, saveError), c.saved);
        if (c.saved) {
            // The reference is the same text without zeros, put through the same edit path. Equal
            // results mean the zeros are dropped and change nothing else.
            const std::string clean = dir.Write("clean.wlg", lines);
            CLogParser other;
            ASSERT_TRUE(SaveUnchanged(other, clean, saveError));
            EXPECT_EQ(ReadBytes(path), ReadBytes(clean));
            continue;
        }
        // The message gives the offset of the first NUL and the number of bytes behind it. For the
        // run of NULs that is 62 and 226 - 62 - 1 = 163; for the NUL inside a line it is 10 and 63
        // - 10 - 1 = 52.
        const std::size_t nul = c.bytes.find('\0');
        EXPECT_EQ(
            saveError,
            Failure(path, "\r\nЧтение протокола остановлено на нулевом байте (смещение "_w) +
                std::to_string(nul) + std::string("), за ним в файле еще "_w) +
                std::to_string(c.bytes.size() - nul - 1) +
                std::string(" байт, которые не прочитаны\r\nфайл не перезаписан, чтобы они не пропали"_w));
        EXPECT_EQ(ReadBytes(path), c.bytes);
    }
}

TEST(SaveProtocol, ObjectsPlantedAtOurNamesAreSteppedAroundNotObeyed) {
    const std::string before = "1;20240305090000;U;Alpha;T;1;\r\n3;20240305091000;U;Alpha;T;1;\r\n";
    const std::string outside = "a file outside the share\n";
    // planted is the number of occupied slots, counted from slot 0. The last round occupies all of
    // them, which leaves the save no name for its copy.
    for (int planted = 1; planted <= RollbackCopySlots(); ++planted) {
        SCOPED_TRACE(planted);
        test::TempDir dir;
        const std::string path = dir.Write("p.wlg", before);
        const std::string target = dir.Write("outside.txt", outside);
        // A folder, a link to another file, a file of someone else's, ...
        std::filesystem::create_directory(RollbackCopyPath(path, 0));
        if (planted > 1) std::filesystem::create_symlink(target, RollbackCopyPath(path, 1));
        for (int slot = 2; slot < planted; ++slot) {
            std::ofstream(RollbackCopyPath(path, slot), std::ios::binary) << "x";
        }
        CLogParser parser;
        std::string saveError;
        const bool saved = SaveUnchanged(parser, path, saveError);
        // One free slot is enough. With none, the save gives up before changing the protocol,
        // since it could not roll back a write that broke off.
        if (planted < RollbackCopySlots()) {
            EXPECT_TRUE(saved) << saveError;
        } else {
            EXPECT_FALSE(saved);
            EXPECT_EQ(saveError, Failure(path,
                                         "\r\nвсе имена для копии отката рядом с протоколом заняты чужими "
                                         "файлами, прежнее содержимое файла сохранено"_w));
            EXPECT_EQ(ReadBytes(path), before);
        }
        // Nothing planted was followed, changed or removed.
        EXPECT_EQ(ReadBytes(target), outside);
        EXPECT_TRUE(std::filesystem::is_directory(RollbackCopyPath(path, 0)));
        for (int slot = 1; slot < planted; ++slot) EXPECT_TRUE(test::Exists(RollbackCopyPath(path, slot)));
        // Slots that were free before must be free again, so the copy the save made for itself was
        // removed.
        for (int slot = planted; slot < RollbackCopySlots(); ++slot)
            EXPECT_FALSE(test::Exists(RollbackCopyPath(path, slot)));
    }
}

TEST(ProtocolRewrite, CopyNamesFitAnyProtocolNameAndAreNotFoundAsProtocols) {
    // With the extension the name has 255 characters, the usual limit for a file name on Linux. A
    // copy name formed by adding a suffix to it could not be created.
    const std::string longName(255 - 4, 'x');
    const std::string copy = RollbackCopyPath("/a/b/" + longName + ".wlg", 3);
    EXPECT_EQ(copy.rfind("/a/b/.kavus-", 0), 0u);
    // The name part has a fixed 28 characters: 7 for ".kavus-", 5 for ".3.rb" and 16 between them,
    // however long the protocol's name is.
    EXPECT_EQ(copy.size(), std::string("/a/b/").size() + 28);
    EXPECT_EQ(copy.substr(copy.size() - 5), ".3.rb");
    EXPECT_NE(RollbackCopyPath("Ivanov.wlg"), RollbackCopyPath("Petrov.wlg"));
    EXPECT_NE(RollbackCopyPath("Ivanov.wlg", 0), RollbackCopyPath("Ivanov.wlg", 1));
    // The copy belongs to the name, wherever the share is mounted.
    EXPECT_EQ(RollbackCopyPath("/mnt/x/Ivanov.wlg").substr(7), RollbackCopyPath("/a/Ivanov.wlg").substr(3));
    for (int slot = 0; slot < RollbackCopySlots(); ++slot) {
        // Lowered first, so that the checks also cover programs that match extensions without
        // regard to case.
        std::string lower = RollbackCopyPath("x.wlg", slot);
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // Neither the long name nor an 8.3 short name (extension: the first
        // three characters after the last dot) ends in "wlg".
        EXPECT_FALSE(lower.ends_with(".wlg")) << lower;
        EXPECT_NE(lower.substr(lower.rfind('.') + 1, 3), "wlg") << lower;
    }
}

TEST(ProtocolRewrite, CopiesThisConsoleDidNotSignNeverChangeTheProtocolAndStay) {
    const std::string before = "1;20240305090000;U;Alpha;T;1;\r\n";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"another program's file under the copy's name", "something else"},
        {"a copy of the unsigned kind", "KAVUSRBK with a header that does not check"},
        {"a copy of ours cut short", "KAVUSRB3"},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        test::TempDir dir;
        const std::string path = dir.Write("p.wlg", before);
        // Without a slot number, the path is that of the first copy name a save would try.
        const std::string leftover = RollbackCopyPath(path);
        { std::ofstream(leftover, std::ios::binary) << bytes; }
        CLogParser parser;
        std::string errors, saveError;
        ASSERT_TRUE(parser.LoadProtocol(path, errors));
        // One record means that loading took nothing from the leftover and did not roll the
        // protocol back to it.
        EXPECT_EQ(parser.records.size(), 1u);
        EXPECT_EQ(UntrustedRollbackCopies(path), std::vector<std::string>{leftover});
        // Saves step around it, and it stays for a person to look at.
        EXPECT_TRUE(parser.SaveProtocol(path, saveError)) << saveError;
        EXPECT_EQ(ReadBytes(path), before);
        EXPECT_EQ(ReadBytes(leftover), bytes);
        // The protocol and the leftover; the copy the save made under another slot is gone.
        EXPECT_EQ(dir.Names().size(), 2u);
    }
}

}  // namespace
}  // namespace kavus
