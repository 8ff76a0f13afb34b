// kavus-cli generate: realistic protocol folders for demonstrations and
// measurements.

#include <cstdio>
#include <memory>
#include <string>

#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/ProtocolGenerator.h"
#include "platform/Clock.h"

namespace kavus::cli {

namespace {

// Numbers stay text until RunGenerate reads them, so that a bad one is reported in the program's
// own words with what was typed. Seed and threads have defaults; users and days have none.
struct GenerateOptions {
    std::string folder;
    std::string users;
    std::string days;
    std::string seed = "1";
    std::string now;
    std::string threads = "0";
    bool fullSwing = false;
};

// Both bounds are included. After false, out may hold a number outside them and must not be used.
bool ReadCount(const std::string& text, long long lo, long long hi, long long& out) {
    return ParseInteger(text, out) && out >= lo && out <= hi;
}

// All options are checked before GenerateProtocolFolder is called, so a wrong command line ends
// with kExitUsage before any generating starts.
int RunGenerate(const CLI::App& app, const GenerateOptions& o) {
    GeneratorOptions options;
    if (o.folder.empty()) return UsageError(app, "не задана папка (--folder DIR)");
    options.folder = o.folder;
    long long users = 0, days = 0, threads = 0;
    if (!ReadCount(o.users, 1, 1000000, users))
        return UsageError(app, "--users: нужно число от 1 до 1000000, а не '" + o.users + "'");
    if (!ReadCount(o.days, 1, 36500, days))
        return UsageError(app, "--days: нужно число от 1 до 36500, а не '" + o.days + "'");
    // The ranges checked above make these casts lossless: no negative number can wrap round to a
    // huge count.
    options.users = static_cast<std::uint64_t>(users);
    options.days = static_cast<std::uint64_t>(days);
    if (!ReadCount(o.threads, 0, 1024, threads))
        return UsageError(app, "--threads: нужно число от 0 до 1024, а не '" + o.threads + "'");
    options.threads = static_cast<unsigned>(threads);
    options.fullSwing = o.fullSwing;
    long long seed = 0;
    if (!ParseInteger(o.seed, seed))
        return UsageError(app, "--seed: нужно целое число, а не '" + o.seed + "'");
    // A negative seed is allowed and wraps modulo 2^64, so -1 becomes 18446744073709551615;
    // different seeds stay different.
    options.seed = static_cast<std::uint64_t>(seed);
    // The clock is the default; the stamp is parsed only when --now is given.
    options.now = Now();
    if (!o.now.empty() && !ParseNowStamp(o.now, options.now))
        return UsageError(app, "--now: нужно местное время ГГГГММДДччммсс, а не '" + o.now + "'");
    // Stamps before 1970 cannot be converted by the console, so the first day
    // must lie after the start of 1970 in every time zone.
    LocalFields nowFields;
    // The last day counts as one of the days, so 10 days reach back 9 * 86400 = 777600 seconds,
    // and now must be at least 777600 + 172800 = 950400. The two days of margin cover the time of
    // day and the zone's offset. The fields are not used further; the conversion only proves that
    // the local clock can show this moment.
    if (!ToLocalFields(options.now, nowFields) || options.now - (days - 1) * 86400 < 2 * 86400)
        return UsageError(app, "--days: период начинается раньше 1970 года");

    GeneratorTotals totals;
    std::string error;
    if (!GenerateProtocolFolder(options, totals, error)) {
        PrintError(app, error);
        return kExitFailed;
    }
    // badLines holds several counters; the summary shows their sum.
    std::uint64_t bad = 0;
    for (const auto n : totals.badLines) bad += n;
    PrintText(stdout, "файлов: " + std::to_string(totals.files) + ", строк: " + std::to_string(totals.lines) +
                          ", байт: " + std::to_string(totals.bytes) +
                          ", дней пользователей с записями: " + std::to_string(totals.workingDays) +
                          ", испорченных строк: " + std::to_string(bad) + "\n");
    return kExitOk;
}

}  // namespace

Command AddGenerate(CLI::App& program) {
    CLI::App* app =
        AddSubcommand(program, "generate",
                      "создать папку правдоподобных протоколов для показа и замеров\n\n"
                      "Пишет по протоколу на пользователя, DIR/<логин>.wlg, как их записал бы клиент за\n"
                      "D календарных дней, последний из которых - день --now: рабочие дни с занятиями,\n"
                      "отметками присутствия и концом работы, несколько дней, когда клиент упал, и\n"
                      "изредка испорченная строка. Тот же seed даёт те же файлы; записи дня зависят\n"
                      "только от seed, пользователя и даты. Файлы с теми же именами заменяются,\n"
                      "остальные не трогаются. Выводит, сколько файлов, строк и байт записано.",
                      "Коды возврата: 0 - записано; 1 - какой-то файл не записан; 2 - ошибка в\n"
                      "командной строке.");
    // The options write into this struct during the parse and the returned function reads it
    // afterwards, so it must outlive AddGenerate; the captured pointer sees to that.
    auto o = std::make_shared<GenerateOptions>();
    AddFolderOption(*app, o->folder, "папка протоколов; создаётся, если её нет (обязательный)");
    app->add_option("--users", o->users, "число пользователей, от 1 до 1000000 (обязательный)")
        ->type_name("N");
    app->add_option("--days", o->days, "число календарных дней, от 1 до 36500 (обязательный)")
        ->type_name("D");
    // capture_default_str takes the variable's value at this moment for the help, so the default
    // must already be set in GenerateOptions.
    app->add_option("--seed", o->seed, "любое целое число")->type_name("S")->capture_default_str();
    app->add_option("--now", o->now, "местное время, которым кончаются записи (по умолчанию - сейчас)")
        ->type_name("STAMP");
    app->add_option("--threads", o->threads, "сколько файлов писать одновременно (0 - по одному на ядро)")
        ->type_name("T")
        ->capture_default_str();
    app->add_flag("--full-swing", o->fullSwing,
                  "сегодня - рабочий день в разгаре при любом --now: большинство работает, кто-то уже "
                  "закончил, клиент второго пользователя молчит с начала дня (для показа)");
    return {app, [app, o] { return RunGenerate(*app, *o); }, nullptr};
}

}  // namespace kavus::cli
