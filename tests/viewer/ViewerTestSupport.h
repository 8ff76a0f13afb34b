#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/LocalTime.h"
#include "platform/Prompts.h"
#include "protocol/ProtoRecord.h"

namespace kavus::test {

// Prompts that answer from a script and remember what was asked.
class ScriptedPrompts final : public Prompts {
public:
    struct Message {
        std::string text;
        MessageIcon icon;
        MessageButtons buttons;
    };
    struct Text {
        std::string caption;
        std::string text;
    };

    std::deque<MessageAnswer> answers;  // used in order; Ok when it runs dry
    std::vector<Message> messages;
    std::vector<Text> texts;

    MessageAnswer ShowMessage(const std::string& text, MessageIcon icon, MessageButtons buttons) override {
        messages.push_back({text, icon, buttons});
        if (answers.empty()) return MessageAnswer::Ok;
        const MessageAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void ShowText(const std::string& caption, const std::string& text) override {
        texts.push_back({caption, text});
    }
    bool AskSaveAsPath(const SaveAsRequest&, std::string&) override { return false; }
    bool ChooseFolder(const std::string&, std::string&) override { return false; }
    void ShellOpen(const std::string&) override {}
};

inline TimeValue Local(int year, int month, int day, int hour, int minute, int second = 0) {
    TimeValue t = 0;
    EXPECT_TRUE(FromLocalFields(LocalFields{year, month, day, hour, minute, second}, t));
    return t;
}

inline ProtoRecord MakeRecord(TimeValue time, std::int32_t status, std::string project = "P",
                              std::string task = "T", std::int32_t type = 1, std::string user = "U") {
    ProtoRecord r;
    r.time = time;
    r.status = status;
    r.project = std::move(project);
    r.task = std::move(task);
    r.projectType = type;
    r.user = std::move(user);
    return r;
}

// A time zone for the life of the object.
class ScopedZone {
public:
    explicit ScopedZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            had_ = true;
            old_ = old;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedZone() {
        if (had_) {
            setenv("TZ", old_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

private:
    bool had_ = false;
    std::string old_;
};

// A folder of its own for one test, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("kavus_h7_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
                 std::to_string(static_cast<long>(::getpid())));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void AppendFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kavus::test
