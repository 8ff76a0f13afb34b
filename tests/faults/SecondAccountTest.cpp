// The attacks of an employee on the shared protocol folder, made by a second
// account: a throw-away user plants the files in a folder with the sticky
// bit, and the console's code runs as the supervisor (here root). Without
// root, no second account can be made and the suite is skipped.

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "FaultSupport.h"
#include "common/CliRun.h"
#include "protocol/LogParser.h"
#include "protocol/ProtocolRead.h"
#include "protocol/ProtocolRewrite.h"
#include "protocol/RollbackCopy.h"
#include "reports/ReportRun.h"

namespace kavus::test {
namespace {

// Plants files in a shared folder as one account, runs the console's code on them as another, then
// compares the bytes left in and outside the share. Suite set-up makes the account, SetUp prepares
// both folders, and AsEmployee runs a shell command in a child process that has dropped to the
// account's ids. The test is a table of closures, with the share emptied before each. The static
// uid_ links these parts: zero means no account, so tests are skipped and tear-down deletes
// nothing.
class SecondAccount : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (::geteuid() != 0) return;
        // The process id keeps two runs at the same time apart: process 4321 asks for
        // kavus-employee-4321.
        name_ = "kavus-employee-" + std::to_string(::getpid());
        const std::string add = "useradd --system --no-create-home --shell /usr/sbin/nologin " + name_;
        if (std::system(add.c_str()) != 0) return;
        const passwd* pw = ::getpwnam(name_.c_str());
        if (pw == nullptr) return;
        // Set after useradd and the lookup have both succeeded, so an early return above leaves
        // zero and the tests are skipped.
        uid_ = pw->pw_uid;
        gid_ = pw->pw_gid;
    }
    static void TearDownTestSuite() {
        if (uid_ == 0) return;
        const std::string del = "userdel " + name_;
        (void)std::system(del.c_str());
        // If the suite is repeated in one process, an old id would let tests run for a deleted
        // account when useradd then failed.
        uid_ = 0;
    }

    void SetUp() override {
        if (uid_ == 0) GTEST_SKIP() << "needs root to make a second account";
        // The share: everyone may create files, nobody may remove another's.
        std::filesystem::permissions(share_.Root(), static_cast<std::filesystem::perms>(01777));
        // Mode 0700 keeps the employee out of this folder. Their ln -s to the file still succeeds,
        // because making a symbolic link does not look at its target.
        std::filesystem::permissions(outside_.Root(), std::filesystem::perms::owner_all);
        secret_ = outside_.Write("secret.txt", kSecret);
        ::chmod(secret_.c_str(), 0600);
    }

    // Runs a shell command as the employee, with `input` on its standard input.
    static bool AsEmployee(const std::string& command, const std::string& input = {}) {
        int in[2];
        if (::pipe(in) != 0) return false;
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(in[0], 0);
            ::close(in[0]);
            ::close(in[1]);
            // The order matters: once the user id is given up, the process may no longer change
            // its groups. Setting the real, effective and saved ids together leaves no way back to
            // root. If a step fails, the child exits rather than run the command as root.
            if (::setgroups(0, nullptr) != 0 || ::setresgid(gid_, gid_, gid_) != 0 ||
                ::setresuid(uid_, uid_, uid_) != 0)
                ::_exit(126);
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        // A short write counts as failure. The close after it gives the child its end of file;
        // without it a cat would read on and the waitpid below would not return.
        const bool fed =
            input.empty() || ::write(in[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
        ::close(in[1]);
        int status = 0;
        // A failed fork gives -1, for which waitpid would wait for any child, so the sign is
        // tested first.
        return child > 0 && ::waitpid(child, &status, 0) == child && fed && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }

    static std::string Quoted(const std::string& s) { return ShellQuoted(s); }

    // The employee's own protocol, as its client writes it.
    std::string EmployeeProtocol() {
        // The employee's shell opens the redirection, so the file is created under their id;
        // written from here it would belong to root.
        const std::string path = share_.File("ivanov.wlg");
        EXPECT_TRUE(AsEmployee("cat > " + Quoted(path), kLines));
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, uid_);  // the employee's, not the supervisor's
        return path;
    }

    static inline std::string name_;
    static inline uid_t uid_ = 0;
    static inline gid_t gid_ = 0;
    static inline const std::string kSecret = "the supervisor's own file, outside the share\n";
    static inline const std::string kLines =
        "1;20240305090000;Ivanov;Alpha;Design;3;\r\n1;20240305100000;Ivanov;Beta;Build;4;\r\n";
    TempDir share_{"kavus-share-"};
    TempDir outside_{"kavus-outside-"};
    std::string secret_;
};

// A copy in our format with a header made by hand: its signature is junk.
std::string ForgedCopy(const std::string& content) {
    std::string bytes = "KAVUSRB3";
    // Low byte first: put(3, 4) gives 03 00 00 00.
    const auto put = [&](std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    put(3, 4);  // version
    put(1, 4);  // phase: cutting
    // Nine numbers of 8 bytes, the content's size being the first and the fifth. With the 8-byte
    // mark, two 4-byte numbers and two 32-byte fields, the header takes 152 bytes.
    for (const std::uint64_t v : {std::uint64_t{content.size()}, std::uint64_t{0}, std::uint64_t{1},
                                  std::uint64_t{0}, std::uint64_t{content.size()}, std::uint64_t{0},
                                  std::uint64_t{0}, std::uint64_t{0}, std::uint64_t{0}})
        put(v, 8);
    bytes += std::string(32, 'H');  // the content's SHA-256
    bytes += std::string(32, 'S');
    return bytes + content;
}

// Loads the protocol as the editor does and saves it with its first record dropped.
bool EditAndSave(const std::string& path, std::string& saveError) {
    CLogParser parser;
    std::string errors;
    // A failed load leaves saveError untouched, so a text in it comes from the save.
    if (!parser.LoadProtocol(path, errors)) return false;
    std::vector<ProtoRecord> records = parser.records;
    if (!records.empty()) records.erase(records.begin());
    parser.SetRecords(records);
    return parser.SaveProtocol(path, saveError);
}

// The cases are void closures because ASSERT returns from the function it stands in: a failed
// ASSERT ends that case and the loop goes on to the next.
TEST_F(SecondAccount, PlantedFilesNeitherChangeAProtocolNorReachOutsideTheShare) {
    struct Attack {
        const char* name;
        std::function<void()> run;
    };
    const std::string after = "1;20240305100000;Ivanov;Beta;Build;4;\r\n";
    const std::vector<Attack> attacks = {
        {"a forged rollback copy beside the protocol",
         [&] {
             const std::string path = EmployeeProtocol();
             const std::string copy = RollbackCopyPath(path, 0);
             // Differs from the employee's first record in one field, Forged for Design, so
             // content taken from the copy would show in the bytes read.
             const std::string forged = ForgedCopy("1;20240305090000;Ivanov;Alpha;Forged;3;\r\n");
             ASSERT_TRUE(AsEmployee("cat > " + Quoted(copy), forged));
             std::string bytes;
             bool whole = false;
             ASSERT_TRUE(ReadProtocolBytes(path, kWholeProtocol, bytes, whole));
             EXPECT_EQ(bytes, kLines);
             EXPECT_EQ(UntrustedRollbackCopies(path), std::vector<std::string>{copy});
             const CliRun check = RunCli({"check", path});
             EXPECT_EQ(check.exitCode, 1);
             // Saves still work; the copy stays for someone to look at.
             std::string saveError;
             EXPECT_TRUE(EditAndSave(path, saveError)) << saveError;
             EXPECT_EQ(ReadBytes(path), after);
             EXPECT_EQ(ReadBytes(copy), forged);
         }},
        {"the protocol is a link to a file outside the share",
         [&] {
             const std::string path = share_.File("ivanov.wlg");
             ASSERT_TRUE(AsEmployee("ln -s " + Quoted(secret_) + " " + Quoted(path)));
             std::string saveError;
             EXPECT_FALSE(EditAndSave(path, saveError));
             // The text can come from the save alone, so the load went through and the refusal has
             // to name the link as its reason.
             EXPECT_NE(saveError.find("ссылкой"_w), std::string::npos) << saveError;
             EXPECT_EQ(ReadBytes(secret_), kSecret);
             EXPECT_EQ(share_.Names(), std::vector<std::string>{"ivanov.wlg"});
         }},
        {"objects at the names of our copies and scratch files",
         [&] {
             const std::string path = EmployeeProtocol();
             // The scratch name is the copy's with its last three characters exchanged for .nw; if
             // that naming changes, this plant misses its place.
             const std::string scratch = [&] {
                 std::string s = RollbackCopyPath(path, 0);
                 return s.replace(s.size() - 3, 3, ".nw");
             }();
             // Each kind obstructs in its own way: a link leads to the secret, an ordinary open of
             // a FIFO can wait for the other end, and a directory cannot be opened for writing.
             ASSERT_TRUE(AsEmployee("ln -s " + Quoted(secret_) + " " + Quoted(RollbackCopyPath(path, 0)) +
                                    " && mkfifo " + Quoted(RollbackCopyPath(path, 1)) + " && mkdir " +
                                    Quoted(RollbackCopyPath(path, 2)) + " && ln -s " + Quoted(secret_) + " " +
                                    Quoted(scratch)));
             const std::vector<std::string> planted = share_.Names();
             // The one record that remains takes 39 bytes with its line end, above this limit.
             SetRewriteMemoryLimit(16);  // the new content goes through a scratch file
             std::string saveError;
             const bool saved = EditAndSave(path, saveError);
             // Put back to 8 MiB before the checks, so that later cases do not run with the tiny
             // limit.
             SetRewriteMemoryLimit(std::uint64_t{8} << 20);
             EXPECT_TRUE(saved) << saveError;
             EXPECT_EQ(ReadBytes(path), after);
             EXPECT_EQ(ReadBytes(secret_), kSecret);
             // The save may neither remove a planted object nor leave one of its own.
             EXPECT_EQ(share_.Names(), planted);
         }},
        {"a link at the name of a report",
         [&] {
             const std::string report = share_.File("report.csv");
             ASSERT_TRUE(AsEmployee("ln -s " + Quoted(secret_) + " " + Quoted(report)));
             ScriptedReportPrompts prompts;
             EXPECT_EQ(SaveReportFile(report, "head;\r\n", {}, prompts), ReportOutcome::CreateFailed);
             EXPECT_EQ(ReadBytes(secret_), kSecret);
         }},
        {"the employee's file, with a second name, at the name of a report",
         [&] {
             const std::string report = share_.File("report.csv");
             const std::string theirs = share_.File("mine.txt");
             // ln without -s gives one file two names, so writing the report in place would also
             // change mine.txt.
             ASSERT_TRUE(AsEmployee("echo mine > " + Quoted(theirs) + " && ln " + Quoted(theirs) + " " +
                                    Quoted(report)));
             ScriptedReportPrompts prompts;
             EXPECT_EQ(SaveReportFile(report, "head;\r\n", {}, prompts), ReportOutcome::Written);
             EXPECT_EQ(ReadBytes(report), "head;\r\n");
             EXPECT_EQ(ReadBytes(theirs), "mine\n");  // the report did not go where they can read it
             struct stat st {};
             EXPECT_EQ(::stat(report.c_str(), &st), 0);
             EXPECT_EQ(st.st_uid, ::geteuid());
         }},
    };
    for (const Attack& attack : attacks) {
        SCOPED_TRACE(attack.name);
        // Cases share the names ivanov.wlg and report.csv, so leftovers would spoil the next one.
        // remove_all deletes a link itself, not the file it points to.
        for (const std::string& name : share_.Names()) std::filesystem::remove_all(share_.File(name));
        attack.run();
    }
}

}  // namespace
}  // namespace kavus::test
