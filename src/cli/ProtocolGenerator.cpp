/*
 * Makes a folder of invented protocols, one file per user. GenerateProtocolFolder hands out user
 * numbers to threads through an atomic counter; for each, GenerateProtocolText makes a profile,
 * plans the days and lets DayWriter turn the events into lines, a few of them damaged on purpose.
 * Random streams are seeded from the seed, the user and, for days, the day number, so the text
 * does not depend on which thread makes it. Within a stream the order of draws is part of the
 * result: one draw more or less changes what follows.
 */
#include "cli/ProtocolGenerator.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>

#include "platform/FsPath.h"
#include "platform/LocalTime.h"
#include "platform/OutputFile.h"
#include "platform/Parallel.h"
#include "platform/Text1251.h"
#include "protocol/CsvFields.h"
#include "protocol/ProtoRecord.h"

namespace kavus::cli {

namespace {

// ---------------------------------------------------------------------------
// Random numbers. Our own generators, so that a seed gives the same folder
// with every compiler and standard library; only integer arithmetic and exact
// double comparisons are used.

constexpr std::uint64_t SplitMix(std::uint64_t& state) {
    // The state advances by a constant and the lines below scramble a copy of it, so nearby seeds
    // give unrelated values. Overflow is intended: unsigned arithmetic wraps.
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

constexpr std::uint64_t Mix(std::uint64_t a, std::uint64_t b) {
    // Multiplying b makes the order of the arguments count. With a plain XOR, Mix(1, 2) and Mix(2,
    // 1) would start from the same state, and equal arguments would cancel to 0.
    std::uint64_t s = a ^ (b * 0xD1B54A32D192ED03ull);
    SplitMix(s);
    return SplitMix(s);
}

// xoshiro256**
class Random {
public:
    explicit Random(std::uint64_t seed) {
        // Each call advances the local copy of the seed, so the four words differ. They cannot all
        // be zero, a state this generator would never leave.
        for (auto& w : s_) w = SplitMix(seed);
    }
    std::uint64_t Next() {
        // The result is taken from the old s_[1], before the state moves on. The updates below use
        // words already changed above them, so their order must stay.
        const std::uint64_t result = Rotl(s_[1] * 5, 7) * 9;
        const std::uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = Rotl(s_[3], 45);
        return result;
    }
    // 0 .. n-1 (n > 0): the high half of the 128-bit product, in 64-bit
    // arithmetic so that every compiler gives the same numbers.
    std::uint64_t Below(std::uint64_t n) {
        const std::uint64_t x = Next();
        // Both factors are split into 32-bit halves, and middle collects the carry out of the low
        // half; three 32-bit values cannot overflow it. With x = 2^63 and n = 100, hl is 100 *
        // 2^31, whose upper half is 50, and that is the result: half the range gives half of n.
        const std::uint64_t xl = x & 0xFFFFFFFFu, xh = x >> 32, nl = n & 0xFFFFFFFFu, nh = n >> 32;
        const std::uint64_t ll = xl * nl, lh = xl * nh, hl = xh * nl, hh = xh * nh;
        const std::uint64_t middle = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
        return hh + (lh >> 32) + (hl >> 32) + (middle >> 32);
    }
    // lo .. hi inclusive.
    int Between(int lo, int hi) {
        // hi must not be below lo, or the count becomes a huge unsigned number. Equal bounds
        // return lo but still use up one draw.
        return lo + static_cast<int>(Below(static_cast<std::uint64_t>(hi - lo + 1)));
    }
    // True with probability p.
    bool Chance(double p) { return static_cast<double>(Next() >> 11) * 0x1.0p-53 < p; }

private:
    // k must lie between 1 and 63, because a shift by 64 is undefined; the calls here use 7 and
    // 45.
    static constexpr std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::uint64_t s_[4];
};

// ---------------------------------------------------------------------------
// Calendar: days since 1970-01-01 of a Gregorian date and back.

struct Date {
    int year, month, day;
};

Date DateOfDay(std::int64_t days) {
    Date date{};
    CivilFromDays(days, date.year, date.month, date.day);
    return date;
}

// 0 = Sunday.
int Weekday(std::int64_t days) { return static_cast<int>(((days % 7) + 11) % 7); }

// Looks at month and day only: the same dates are free every year, and no day off is moved when a
// holiday falls on a weekend.
bool IsPublicHoliday(const Date& d) {
    if (d.month == 1 && d.day <= 8) return true;
    if (d.month == 2 && d.day == 23) return true;
    if (d.month == 3 && d.day == 8) return true;
    if (d.month == 5 && (d.day == 1 || d.day == 9)) return true;
    if (d.month == 6 && d.day == 12) return true;
    if (d.month == 11 && d.day == 4) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Names. Written in UTF-8 here, held as Windows-1251 bytes; those with a
// quote or a semicolon are stored already quoted for the line.

struct Surname {
    std::string_view text;
    const char* latin;
};

// Masculine forms that become feminine by one added letter in either script, as ivanov becomes
// ivanova; a surname that changes in another way does not fit. Adding or removing an entry also
// changes kNameCombinations and with it which user gets which name.
constexpr Surname kSurnames[] = {
    {"Иванов"_w, "ivanov"},           {"Петров"_w, "petrov"},
    {"Сидоров"_w, "sidorov"},         {"Смирнов"_w, "smirnov"},
    {"Кузнецов"_w, "kuznetsov"},      {"Попов"_w, "popov"},
    {"Васильев"_w, "vasiliev"},       {"Соколов"_w, "sokolov"},
    {"Михайлов"_w, "mikhailov"},      {"Новиков"_w, "novikov"},
    {"Фёдоров"_w, "fedorov"},         {"Морозов"_w, "morozov"},
    {"Волков"_w, "volkov"},           {"Алексеев"_w, "alekseev"},
    {"Лебедев"_w, "lebedev"},         {"Семёнов"_w, "semenov"},
    {"Егоров"_w, "egorov"},           {"Павлов"_w, "pavlov"},
    {"Козлов"_w, "kozlov"},           {"Степанов"_w, "stepanov"},
    {"Николаев"_w, "nikolaev"},       {"Орлов"_w, "orlov"},
    {"Андреев"_w, "andreev"},         {"Макаров"_w, "makarov"},
    {"Никитин"_w, "nikitin"},         {"Захаров"_w, "zakharov"},
    {"Зайцев"_w, "zaitsev"},          {"Соловьёв"_w, "soloviev"},
    {"Борисов"_w, "borisov"},         {"Яковлев"_w, "yakovlev"},
    {"Григорьев"_w, "grigoriev"},     {"Романов"_w, "romanov"},
    {"Воробьёв"_w, "vorobiev"},       {"Сергеев"_w, "sergeev"},
    {"Кузьмин"_w, "kuzmin"},          {"Фролов"_w, "frolov"},
    {"Александров"_w, "aleksandrov"}, {"Дмитриев"_w, "dmitriev"},
    {"Королёв"_w, "korolev"},         {"Гусев"_w, "gusev"},
};

// latin has to begin with a small ASCII letter, since MakeProfile makes the capital by arithmetic
// on it.
struct FirstName {
    std::string_view text;
    std::string_view initial;
    const char* latin;
};

// One index, NameParts::first, picks from this table or the female one, so both need the same
// length.
constexpr FirstName kMaleNames[] = {
    {"Иван"_w, "И"_w, "ivan"},
    {"Пётр"_w, "П"_w, "petr"},
    {"Сергей"_w, "С"_w, "sergey"},
    {"Алексей"_w, "А"_w, "aleksey"},
    {"Дмитрий"_w, "Д"_w, "dmitry"},
    {"Андрей"_w, "А"_w, "andrey"},
    {"Михаил"_w, "М"_w, "mikhail"},
    {"Николай"_w, "Н"_w, "nikolay"},
    {"Владимир"_w, "В"_w, "vladimir"},
    {"Евгений"_w, "Е"_w, "evgeny"},
    {"Олег"_w, "О"_w, "oleg"},
    {"Юрий"_w, "Ю"_w, "yury"},
    {"Константин"_w, "К"_w, "konstantin"},
    {"Григорий"_w, "Г"_w, "grigory"},
    {"Борис"_w, "Б"_w, "boris"},
    {"Тимур"_w, "Т"_w, "timur"},
};

constexpr FirstName kFemaleNames[] = {
    {"Анна"_w, "А"_w, "anna"},        {"Елена"_w, "Е"_w, "elena"},       {"Ольга"_w, "О"_w, "olga"},
    {"Наталья"_w, "Н"_w, "natalya"},  {"Мария"_w, "М"_w, "maria"},       {"Татьяна"_w, "Т"_w, "tatyana"},
    {"Ирина"_w, "И"_w, "irina"},      {"Светлана"_w, "С"_w, "svetlana"}, {"Екатерина"_w, "Е"_w, "ekaterina"},
    {"Юлия"_w, "Ю"_w, "yulia"},       {"Дарья"_w, "Д"_w, "darya"},       {"Ксения"_w, "К"_w, "ksenia"},
    {"Людмила"_w, "Л"_w, "lyudmila"}, {"Галина"_w, "Г"_w, "galina"},     {"Вера"_w, "В"_w, "vera"},
    {"Надежда"_w, "Н"_w, "nadezhda"},
};

// Initials of the patronymic, with their Latin letters for the login.
struct Initial {
    std::string_view text;
    const char* latin;
};

// The Latin text may be longer than one letter, as "yu" is, so it is handled as a string.
constexpr Initial kPatronymics[] = {
    {"А"_w, "a"}, {"Б"_w, "b"}, {"В"_w, "v"}, {"Г"_w, "g"},  {"Д"_w, "d"}, {"Е"_w, "e"},
    {"И"_w, "i"}, {"К"_w, "k"}, {"Л"_w, "l"}, {"М"_w, "m"},  {"Н"_w, "n"}, {"О"_w, "o"},
    {"П"_w, "p"}, {"С"_w, "s"}, {"Ф"_w, "f"}, {"Ю"_w, "yu"},
};

constexpr std::uint64_t kSurnameCount = std::size(kSurnames);
constexpr std::uint64_t kFirstCount = std::size(kMaleNames);
constexpr std::uint64_t kPatronymicCount = std::size(kPatronymics);
// 40 surnames, 2 sexes, 16 first names and 16 initials give 20480 combinations. User numbers from
// there on repeat them with a number added.
constexpr std::uint64_t kNameCombinations = kSurnameCount * 2 * kFirstCount * kPatronymicCount;
static_assert(std::size(kFemaleNames) == kFirstCount);

// The longest task list has four entries, so unused slots are empty views, and the first of these
// ends the list for QuotedTables.
struct ProjectDef {
    std::string_view name;
    std::int32_t type;
    std::string_view tasks[5];
};

// Projects of the organisation, by type: 0 undefined, 1 working time,
// 2 personal time, 3 internal, 4 external. Empty task slots end a list.
constexpr ProjectDef kProjects[] = {
    {"ООО \"Ромашка\""_w, 4, {"Внедрение"_w, "Доработка отчётов"_w, "Консультации"_w, "Выезд к заказчику"_w}},
    {"АО \"Вектор\""_w, 4, {"Техническое задание"_w, "Разработка"_w, "Тестирование"_w, "Сопровождение"_w}},
    {"Acme Corp"_w, 4, {"Requirements"_w, "Development"_w, "Code review"_w, "Support"_w}},
    {"Globex; phase 2"_w, 4, {"Design"_w, "Migration"_w, "Testing"_w}},
    {"Городская больница №3"_w, 4, {"Обследование"_w, "Настройка сети"_w, "Обучение персонала"_w}},
    {"Initech"_w, 4, {"Reports"_w, "Data import"_w, "Bug fixing"_w, "Release 1.2"_w}},
    {"ЗАО \"Северный порт\""_w, 4, {"Интеграция"_w, "Отладка"_w, "Документация"_w}},
    {"KAVUS 4.0"_w, 3, {"Панель управления"_w, "Отчёты"_w, "Просмотр протокола"_w, "Тесты; сборка"_w}},
    {"Внутренний портал"_w, 3, {"Новости"_w, "Поиск"_w, "Права доступа"_w}},
    {"Обучение"_w, 3, {"Курс \"Основы SQL\""_w, "Семинар"_w, "Самоподготовка"_w}},
    {"Infrastructure"_w, 3, {"Backups"_w, "Monitoring"_w, "VPN"_w, "Mail server"_w}},
    {"Бухгалтерия 2.0"_w, 3, {"Зарплата"_w, "Склад"_w, "Отчётность"_w}},
    {"Рабочее время"_w, 1, {"Почта"_w, "Документы"_w, "Звонки"_w}},
    {"Совещания"_w, 1, {"Планёрка"_w, "Совещание у директора"_w, "Обсуждение; планирование"_w}},
    {"Administration"_w, 1, {"Timesheets"_w, "Mail"_w, "Purchasing"_w}},
    {"Личное время"_w, 2, {"Обед"_w, "Перерыв"_w, "Личные дела"_w}},
    {"Перерыв"_w, 2, {"Кофе"_w, "Прогулка"_w}},
    {"Прочее"_w, 0, {"Разное"_w, "Без задачи"_w}},
    {"Misc"_w, 0, {"Other"_w, "Unsorted"_w}},
};

// Positions in kProjects serve as ranges in MakeProfile and PlanDay: 0 to 11 are external and
// internal, 12 to 14 working time, 15 and 16 personal, 17 and 18 undefined. A project inserted in
// the middle shifts these ranges and this constant, which must then be changed together.
constexpr int kLunchProject = 15;  // "Личное время", first task "Обед"

// The quoted forms, built once.
struct QuotedTables {
    // The outer index of all three tables is the position in kProjects, and the inner one is the
    // position of the task.
    std::vector<std::string> project;
    std::vector<std::vector<std::string>> task;     // as written in a line
    std::vector<std::vector<std::string>> rawTask;  // without quotes, for the damaged kind
    QuotedTables() {
        for (const auto& p : kProjects) {
            project.push_back(QuoteCsvField(p.name));
            task.emplace_back();
            rawTask.emplace_back();
            for (const auto& t : p.tasks) {
                if (t.empty()) break;
                task.back().push_back(QuoteCsvField(t));
                // EmitBad puts a single opening quote before this text. A quote left inside could
                // close the field again, and the line would no longer be the damage it is counted
                // as.
                std::string raw(t);
                raw.erase(std::remove(raw.begin(), raw.end(), '"'), raw.end());
                rawTask.back().push_back(raw);
            }
        }
    }
};

const QuotedTables& Tables() {
    // A local static is initialised once even when several threads arrive together; afterwards the
    // tables are only read and need no lock.
    static const QuotedTables tables;
    return tables;
}

// ---------------------------------------------------------------------------
// One user.

struct UserProfile {
    std::string name;                  // quoted for the line
    std::vector<int> mainProjects;     // external and internal
    std::vector<int> routineProjects;  // working time
    // -1 means that this user has no project of undefined type, and PlanDay then picks a main
    // project instead.
    int undefinedProject = -1;
    int vacationStart = 0;  // day of year of a two-week holiday
    int typicalStart = 0;   // seconds after midnight
};

// The first four are positions in the name tables; round counts how often all combinations were
// used up before this user.
struct NameParts {
    std::uint64_t surname, female, first, patronymic, round;
};

NameParts NamePartsOf(std::uint64_t index) {
    // A fixed permutation of the combinations, so that neighbouring users do
    // not share a surname.
    const std::uint64_t round = index / kNameCombinations;
    // 7919 has no common factor with 20480, so within a round different users get different values
    // of c. User 0 gets 13 and user 1 gets 7932, which are surnames 13 and 12.
    const std::uint64_t c = (index % kNameCombinations * 7919 + 13) % kNameCombinations;
    NameParts p{};
    // c is read as a number with mixed digits, the surname lowest. For 7932: 7932 % 40 = 12 is the
    // surname, 198 % 2 = 0 a man, 99 % 16 = 3 the first name and 99 / 16 = 6 the patronymic.
    p.surname = c % kSurnameCount;
    p.female = (c / kSurnameCount) % 2;
    p.first = (c / kSurnameCount / 2) % kFirstCount;
    p.patronymic = (c / kSurnameCount / 2 / kFirstCount) % kPatronymicCount;
    p.round = round;
    return p;
}

// Uses a stream of its own, apart from those of the days, so the profile stays the same whatever
// period is generated. The name parts come from the index alone; the seed decides how the name is
// written and what the user's habits are.
UserProfile MakeProfile(std::uint64_t seed, std::uint64_t index) {
    Random rng(Mix(Mix(seed, 0x55534552ull), index));
    const NameParts p = NamePartsOf(index);
    const Surname& s = kSurnames[p.surname];
    const FirstName& f = p.female ? kFemaleNames[p.first] : kMaleNames[p.first];
    const Initial& pi = kPatronymics[p.patronymic];

    std::string surname(s.text);
    std::string latinSurname = s.latin;
    if (p.female) {
        surname += "а"_w;
        latinSurname += 'a';
    }
    std::string name;
    // Ways of writing a name, in percent: 55 surname with initials, 25 surname with first name, 12
    // Latin with dots as in the login, 5 Latin initial and surname, 2 with a word in quotes, 1
    // with a semicolon. The last two exist to need quoting in the line.
    const std::uint64_t style = rng.Below(100);
    if (style < 55) {
        name = surname + ' ' + std::string(f.initial) + '.' + std::string(pi.text) + '.';
    } else if (style < 80) {
        name = surname + ' ' + std::string(f.text);
    } else if (style < 92) {
        name = latinSurname + '.' + f.latin + '.' + pi.latin;
    } else if (style < 97) {
        name = std::string(1, static_cast<char>(f.latin[0] - 'a' + 'A')) + ". " +
               static_cast<char>(latinSurname[0] - 'a' + 'A') + latinSurname.substr(1);
    } else if (style < 99) {
        name = surname + ' ' + std::string(f.initial) + ". \"" + std::string("стажёр"_w) + '"';
    } else {
        name = surname + "; " + std::string(f.text);
    }
    // The first repeat gets 2, as in LoginOf, so repeated names remain distinct.
    if (p.round > 0) name += ' ' + std::to_string(p.round + 1);

    UserProfile u;
    u.name = QuoteCsvField(name);
    // Two to four projects of their own, one or two routine ones.
    const int mains = rng.Between(2, 4);
    // A project drawn twice is drawn again. The loop ends because at most 4 of 12 projects are
    // wanted; the next one wants at most 2 of 3.
    while (static_cast<int>(u.mainProjects.size()) < mains) {
        const int pr = static_cast<int>(rng.Below(12));
        if (std::find(u.mainProjects.begin(), u.mainProjects.end(), pr) == u.mainProjects.end())
            u.mainProjects.push_back(pr);
    }
    const int routines = rng.Between(1, 2);
    while (static_cast<int>(u.routineProjects.size()) < routines) {
        const int pr = 12 + static_cast<int>(rng.Below(3));
        if (std::find(u.routineProjects.begin(), u.routineProjects.end(), pr) == u.routineProjects.end())
            u.routineProjects.push_back(pr);
    }
    if (rng.Chance(0.4)) u.undefinedProject = 17 + static_cast<int>(rng.Below(2));
    // Even the latest start, 330, leaves room for the 14 days before the year ends, so a holiday
    // does not have to continue in January.
    u.vacationStart = rng.Between(30, 330);
    u.typicalStart = rng.Between(7 * 3600 + 30 * 60, 9 * 3600 + 30 * 60);
    return u;
}

// Takes the same parts as MakeProfile, so login and name belong together. User 20480 gets the
// login of user 0 with a 2 at the end.
std::string LoginOf(std::uint64_t index) {
    const NameParts p = NamePartsOf(index);
    std::string login = kSurnames[p.surname].latin;
    if (p.female) login += 'a';
    login += '.';
    login += p.female ? kFemaleNames[p.first].latin : kMaleNames[p.first].latin;
    login += '.';
    login += kPatronymics[p.patronymic].latin;
    if (p.round > 0) login += std::to_string(p.round + 1);
    return login;
}

// ---------------------------------------------------------------------------
// Lines.

void Put2(std::string& out, int v) {
    // Writes the last two decimal digits with leading zeros: 7 gives "07" and 105 gives "05". The
    // value must not be negative, or the characters would not be digits.
    out += static_cast<char>('0' + v / 10 % 10);
    out += static_cast<char>('0' + v % 10);
}

void Put4(std::string& out, int v) {
    Put2(out, v / 100);
    Put2(out, v % 100);
}

// user is borrowed: the string has to live until the line has been written.
struct Line {
    int status;
    Date date;
    int seconds;  // after local midnight
    const std::string* user;
    int project;
    int task;
};

// Turns records into text, appending to a string and drawing from a generator that both belong to
// the caller. One is made per day, since lastSeconds_ must start afresh when the clock returns to
// midnight.
class DayWriter {
public:
    DayWriter(std::string& out, Random& rng, GeneratorTotals& totals)
        : out_(out), rng_(rng), totals_(totals) {}

    void Emit(const Line& l) {
        const auto& t = Tables();
        // A stamp may lose its seconds only if the rounded time is still later than the line
        // before. 10:15:42 after 10:14:50 may become 10:15; after 10:15:05 it keeps its seconds,
        // or time would seem to run backwards. The draw comes last and is made only when the other
        // conditions hold.
        const bool shortStamp =
            l.seconds % 60 != 0 && l.seconds / 60 * 60 > lastSeconds_ && rng_.Chance(0.003);
        const int seconds = shortStamp ? l.seconds / 60 * 60 : l.seconds;
        // Remembers the time as written, not the exact one, because that is what the next line
        // must not precede.
        lastSeconds_ = seconds;
        out_ += static_cast<char>('0' + l.status);
        out_ += ';';
        Put4(out_, l.date.year);
        Put2(out_, l.date.month);
        Put2(out_, l.date.day);
        Put2(out_, seconds / 3600);
        Put2(out_, seconds / 60 % 60);
        if (shortStamp) {
            ++totals_.shortStamps;
        } else {
            Put2(out_, seconds % 60);
        }
        out_ += ';';
        // User, project and task are stored already quoted; quoting them again here would double
        // the quotes.
        out_ += *l.user;
        out_ += ';';
        out_ += t.project[static_cast<std::size_t>(l.project)];
        out_ += ';';
        out_ += t.task[static_cast<std::size_t>(l.project)][static_cast<std::size_t>(l.task)];
        if (rng_.Chance(0.003)) {
            // An older client wrote no project type.
            ++totals_.fiveFieldLines;
        } else {
            out_ += ';';
            out_ += static_cast<char>('0' + kProjects[l.project].type);
            out_ += ';';
        }
        out_ += "\r\n";
        ++totals_.lines;
        // The damaged line follows the good one instead of replacing it, so no record is lost. It
        // adds to the line count as well.
        if (rng_.Chance(0.001))
            EmitBad(l, static_cast<BadLineKind>(rng_.Below(static_cast<int>(BadLineKind::Count))));
    }

    // A damaged line beside a good one, made from the same record.
    void EmitBad(const Line& l, BadLineKind kind) {
        const auto& t = Tables();
        ++totals_.badLines[static_cast<int>(kind)];
        ++totals_.lines;
        // One case below changes one of these copies, so the line is wrong in that respect only.
        int year = l.date.year, month = l.date.month, day = l.date.day;
        int hour = l.seconds / 3600, minute = l.seconds / 60 % 60, second = l.seconds % 60;
        std::string status(1, static_cast<char>('0' + l.status));
        int stampLength = 14;
        switch (kind) {
            case BadLineKind::BadStatus: {
                static constexpr const char* kBad[] = {"0", "4", "5", "9", "x", "-1", "", "11"};
                status = kBad[rng_.Below(std::size(kBad))];
                break;
            }
            case BadLineKind::StampLength: {
                // 12 is absent because Emit writes stamps of that length itself when it leaves out
                // the seconds.
                static constexpr int kLengths[] = {8, 10, 13, 15, 16};
                stampLength = kLengths[rng_.Below(std::size(kLengths))];
                break;
            }
            case BadLineKind::BadMonth:
                // Bad values stay within two digits here and below, so the stamp keeps its 14
                // characters and only the value is wrong.
                month = rng_.Chance(0.3) ? 0 : rng_.Between(13, 19);
                break;
            case BadLineKind::BadDay:
                day = rng_.Chance(0.3) ? 0 : rng_.Between(32, 39);
                break;
            case BadLineKind::BadHour:
                hour = rng_.Between(24, 29);
                break;
            case BadLineKind::BadMinute:
                minute = rng_.Between(60, 99);
                break;
            case BadLineKind::BadSecond:
                second = rng_.Between(60, 99);
                break;
            case BadLineKind::YearBelow1900: {
                // Put4 fills up with zeros, so 999 is written as 0999 and the stamp keeps its
                // length.
                static constexpr int kYears[] = {1899, 1024, 999, 0, 1800};
                year = kYears[rng_.Below(std::size(kYears))];
                break;
            }
            default:
                break;
        }
        std::string stamp;
        Put4(stamp, year);
        Put2(stamp, month);
        Put2(stamp, day);
        Put2(stamp, hour);
        Put2(stamp, minute);
        Put2(stamp, second);
        // Cutting takes characters from the end: 8 leaves the date alone, 13 leaves half of the
        // seconds. Longer stamps get random digits added.
        if (stampLength < 14) {
            stamp.resize(static_cast<std::size_t>(stampLength));
        } else {
            while (static_cast<int>(stamp.size()) < stampLength)
                stamp += static_cast<char>('0' + rng_.Below(10));
        }
        const std::size_t p = static_cast<std::size_t>(l.project), k = static_cast<std::size_t>(l.task);
        std::string line = status + ';' + stamp;
        if (kind == BadLineKind::TooFewFields) {
            // The client died in the middle of the line.
            const std::uint64_t keep = rng_.Below(3);
            // With 0 the break falls at or inside the stamp: status, separator and stamp make 16
            // characters, of which up to 9 go. With 1 the line ends after the user, with 2 after
            // the project; the task is not reached in any of them.
            if (keep == 0) {
                line.resize(line.size() - rng_.Below(10));
                if (rng_.Chance(0.5)) line += ';';
            } else {
                line += ';' + *l.user;
                if (keep == 2) line += ';' + t.project[p];
                if (rng_.Chance(0.5)) line += ';';
            }
        } else if (kind == BadLineKind::UnterminatedQuote) {
            // The quote opened before the task has no partner, so a reader of quoted fields takes
            // the rest of the line as part of the task.
            line += ';' + *l.user + ';' + t.project[p] + ";\"" + t.rawTask[p][k] + ';' +
                    static_cast<char>('0' + kProjects[l.project].type) + ';';
        } else {
            line += ';' + *l.user + ';' + t.project[p] + ';' + t.task[p][k] + ';' +
                    static_cast<char>('0' + kProjects[l.project].type) + ';';
        }
        out_ += line;
        out_ += "\r\n";
    }

private:
    std::string& out_;
    Random& rng_;
    GeneratorTotals& totals_;
    // Below every time of day, so the first line of a day has nothing to be compared with.
    int lastSeconds_ = -1;
};

// One event of a day in time order: activity changes, presence marks, ends.
struct Event {
    int seconds;
    int status;
    int project;
    int task;
};

int PickTask(Random& rng, int project) {
    return static_cast<int>(rng.Below(Tables().task[static_cast<std::size_t>(project)].size()));
}

// The events of one working day of one user.
void PlanDay(Random& rng, const UserProfile& u, bool weekend, std::vector<Event>& events) {
    // The caller passes the same vector for every day, so the previous plan has to go first.
    events.clear();
    int start = u.typicalStart + rng.Between(-40 * 60, 50 * 60);
    int end =
        start + (weekend ? rng.Between(2 * 3600, 4 * 3600) : rng.Between(8 * 3600 - 30 * 60, 10 * 3600));
    // The limit of 21:30 also keeps the day before midnight: an activity begins by 21:29:59 at the
    // latest and lasts at most 150 minutes, so it ends by 23:59:59.
    end = std::min(end, 21 * 3600 + 30 * 60);
    // On weekends 99 hours lies beyond any day, and lunchDone is set as well, so no lunch is
    // planned.
    const int lunchStart = weekend ? 99 * 3600 : rng.Between(12 * 3600, 14 * 3600);
    bool lunchDone = weekend;
    // One day in ten the user signs off in between and comes back later.
    const int pauseAt =
        rng.Chance(0.1) ? rng.Between(start + 3600, std::max(start + 3600, end - 2 * 3600)) : -1;
    bool pauseDone = pauseAt < 0;

    int t = start;
    int project = u.mainProjects[rng.Below(u.mainProjects.size())];
    int task = PickTask(rng, project);
    std::vector<std::pair<int, int>> spans;  // client running: [from, to)
    int spanStart = start;
    // Each pass places one activity at t and moves t to its end. The last one may run past end,
    // and work is finished where it stops rather than at end itself.
    while (t < end) {
        int duration;
        // Lunch waits for the first change of activity at or after lunchStart, so it usually
        // begins somewhat later than drawn.
        if (!lunchDone && t >= lunchStart) {
            project = kLunchProject;
            task = 0;
            duration = rng.Between(25 * 60, 60 * 60);
            lunchDone = true;
        } else {
            const int previousProject = project, previousTask = task;
            // Redraws while project and task are both unchanged, but at most four times; after
            // that the same activity may be entered again.
            for (int attempt = 0; attempt < 4 && project == previousProject && task == previousTask;
                 ++attempt) {
                const std::uint64_t r = rng.Below(100);
                // Outside the main projects this test fails, and the draw falls through to the
                // next branch: at project 13, r = 30 picks a routine project, which raises that
                // share from 15 to 60 percent.
                if (r < 45 && project != kLunchProject && project < 12) {
                    task = PickTask(rng, project);  // same project, another task
                } else if (r < 60) {
                    project = u.routineProjects[rng.Below(u.routineProjects.size())];
                    task = PickTask(rng, project);
                } else if (r < 68) {
                    // A break; lunch comes once, at its own time.
                    project = 15 + static_cast<int>(rng.Below(2));
                    // Task 0 of this project is lunch, so a break takes 1 or 2.
                    task = project == kLunchProject ? 1 + static_cast<int>(rng.Below(2))
                                                    : PickTask(rng, project);
                } else if (r < 74 && u.undefinedProject >= 0) {
                    project = u.undefinedProject;
                    task = PickTask(rng, project);
                } else {
                    project = u.mainProjects[rng.Below(u.mainProjects.size())];
                    task = PickTask(rng, project);
                }
            }
            // 40 percent are short pieces of work, 42 percent last up to an hour and 18 percent up
            // to two and a half.
            const std::uint64_t d = rng.Below(100);
            if (d < 40) {
                duration = rng.Between(4 * 60, 20 * 60);
            } else if (d < 82) {
                duration = rng.Between(20 * 60, 60 * 60);
            } else {
                duration = rng.Between(60 * 60, 150 * 60);
            }
            // From 15 on come personal and undefined projects, held to 5 to 25 minutes. Lunch has
            // its own length and does not pass here.
            if (project >= 15) duration = std::min(duration, rng.Between(5 * 60, 25 * 60));
        }
        events.push_back({t, Activity, project, task});
        t += duration;
        // The pause begins at the first change at or after pauseAt, provided more than an hour
        // remains. Closing the span here keeps presence marks out of the gap, and the next pass
        // starts work again with a new activity.
        if (!pauseDone && t >= pauseAt && t < end - 3600) {
            pauseDone = true;
            events.push_back({t, WorkFinished, project, task});
            spans.emplace_back(spanStart, t);
            t += rng.Between(30 * 60, 90 * 60);
            spanStart = t;
        }
    }
    events.push_back({t, WorkFinished, project, task});
    spans.emplace_back(spanStart, t);

    // Presence marks every few minutes while the client runs, kept clear of
    // the activity changes.
    std::vector<Event> marks;
    for (const auto& [from, to] : spans) {
        // The first mark comes 3 to 9 minutes into the span, later ones 5 to 11 minutes apart, and
        // none in its last 30 seconds.
        for (int m = from + rng.Between(3 * 60, 9 * 60); m < to - 30; m += rng.Between(5 * 60, 11 * 60)) {
            marks.push_back({m, Presence, 0, 0});
        }
    }
    std::vector<Event> merged;
    merged.reserve(events.size() + marks.size());
    std::size_t a = 0, b = 0;
    while (a < events.size() || b < marks.size()) {
        // Merges two lists already in time order; at equal times the activity or end goes first.
        if (b >= marks.size() || (a < events.size() && events[a].seconds <= marks[b].seconds)) {
            merged.push_back(events[a++]);
        } else {
            // A mark less than 20 seconds from an event on either side is dropped: at 10:00:15 it
            // is too close to a change at 10:00:00, while at 10:00:20 it stays.
            if (std::none_of(events.begin(), events.end(), [&](const Event& e) {
                    return e.seconds > marks[b].seconds - 20 && e.seconds < marks[b].seconds + 20;
                }))
                merged.push_back(marks[b]);
            ++b;
        }
    }
    events.swap(merged);
}

}  // namespace

// The name does not depend on the seed, so a second run with another seed writes to the same file
// names.
std::string GeneratedFileName(std::uint64_t index) { return LoginOf(index) + ".wlg"; }

// Builds one user's whole protocol and changes nothing shared except totals, so threads may call
// it at once if each brings its own. If options.now has no local form, the text is empty and
// totals stay unchanged.
std::string GenerateProtocolText(const GeneratorOptions& options, std::uint64_t index,
                                 GeneratorTotals& totals) {
    const UserProfile u = MakeProfile(options.seed, index);
    LocalFields nowFields;
    if (!ToLocalFields(options.now, nowFields)) return {};
    const std::int64_t today = DaysFromCivil(nowFields.year, nowFields.month, nowFields.day);
    const int nowSeconds = nowFields.hour * 3600 + nowFields.minute * 60 + nowFields.second;

    std::string out;
    // A rough size to avoid repeated growth; longer text is still accepted.
    out.reserve(static_cast<std::size_t>(options.days) * 4000 + 4096);
    std::vector<Event> events;
    // The period ends with today and includes it: 30 days run from today - 29 to today. With 0
    // days the loop does not run and the text is empty.
    for (std::int64_t dayNumber = today - static_cast<std::int64_t>(options.days) + 1; dayNumber <= today;
         ++dayNumber) {
        const Date date = DateOfDay(dayNumber);
        // The day number is part of the seed, so a past day comes out the same whether 10 or 100
        // days are asked for.
        Random rng(Mix(Mix(Mix(options.seed, 0x444159ull), index), static_cast<std::uint64_t>(dayNumber)));
        // Day 0 was a Thursday: (0 + 11) % 7 = 4. Adding 11 instead of 4 keeps the sum positive
        // before 1970, where the remainder can be as low as -6.
        const int weekday = Weekday(dayNumber);
        const bool swing = options.fullSwing && dayNumber == today;
        const bool weekend = !swing && (weekday == 0 || weekday == 6);
        if (weekend && !rng.Chance(0.02)) continue;
        const int dayOfYear = static_cast<int>(dayNumber - DaysFromCivil(date.year, 1, 1));
        // Weekend, holiday, vacation and absence are all passed over in full swing, so every user
        // has a plan for today.
        if (!swing) {
            if (!weekend && IsPublicHoliday(date)) continue;
            if (dayOfYear >= u.vacationStart && dayOfYear < u.vacationStart + 14) continue;
            if (rng.Chance(0.025)) continue;  // ill, or away on business
        }

        PlanDay(rng, u, weekend, events);
        // Scales the day so that its 16:30 falls on the present moment. At 11:00 the factor is
        // 39600 / 59400, and an event of 9:00 moves to 6:00. The product needs 64 bits, since two
        // times of day multiplied can exceed 32.
        constexpr int kSwingNow = 16 * 3600 + 30 * 60;
        if (swing) {
            for (Event& e : events)
                e.seconds = static_cast<int>(std::int64_t{e.seconds} * nowSeconds / kSwingNow);
        }
        // Some days the client died: presence marks stop, no end of work.
        std::size_t last = events.size();
        bool died = false;
        // In full swing user 1 is chosen on purpose, so the folder has a silent client without
        // depending on chance.
        if (swing && index == 1) {
            // Silent since a presence mark before 14:00 of the squeezed day.
            const int silentFrom = static_cast<int>(std::int64_t{14 * 3600} * nowSeconds / kSwingNow);
            std::size_t cut = 1;
            // cut ends as the number of events up to and including the last presence mark that is
            // early enough.
            for (std::size_t i = 1; i < events.size(); ++i)
                if (events[i - 1].status == Presence && events[i - 1].seconds <= silentFrom) cut = i;
            if (cut > 1 && cut < events.size()) {
                last = cut;
                died = true;
            }
        } else if (rng.Chance(0.03) && events.size() > 4) {
            // The break falls in the last two thirds of the day: with 30 events cut starts between
            // 10 and 29. It then moves back until the last event kept is a presence mark.
            std::size_t cut = events.size() / 3 + rng.Below(events.size() - events.size() / 3);
            while (cut > 1 && events[cut - 1].status != Presence) --cut;
            if (cut > 1) {
                last = cut;
                died = true;
            }
        }
        DayWriter writer(out, rng, totals);
        // The activity in force, repeated on the presence marks that follow it.
        int project = 0, task = 0;
        bool any = false;
        for (std::size_t i = 0; i < last; ++i) {
            const Event& e = events[i];
            // Events are in time order, so the first one after the present ends the day; nothing
            // is dated in the future.
            if (dayNumber == today && e.seconds > nowSeconds) break;
            if (e.status == Activity) {
                project = e.project;
                task = e.task;
            }
            writer.Emit({e.status, date, e.seconds, &u.name, project, task});
            any = true;
        }
        // Death leaves last below the number of events, so events[last] exists: it is the first
        // event not written. Its time stamps the broken line, which must not lie in the future
        // either.
        if (died && any && (dayNumber != today || events[last].seconds <= nowSeconds) && rng.Chance(0.3)) {
            writer.EmitBad({Presence, date, events[last].seconds, &u.name, project, task},
                           BadLineKind::TooFewFields);
        }
        // A day whose events all lie after the present wrote nothing and is not counted.
        if (any) ++totals.workingDays;
    }
    totals.bytes += out.size();
    ++totals.files;
    return out;
}

// Returns false with a message at the first failure. Files finished before that stay in the
// folder, and their counts are still added to totals.
bool GenerateProtocolFolder(const GeneratorOptions& options, GeneratorTotals& totals, std::string& error) {
    std::error_code ec;
    // A folder that already exists is no error here.
    std::filesystem::create_directories(FsPath(options.folder), ec);
    if (ec) {
        error = "не удалось создать папку '" + options.folder + "': " + ec.message();
        return false;
    }
    std::string folder = options.folder;
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';

    // More threads than users would find nothing to do. With no users this gives 0, and the
    // calling thread's own run of work ends at once.
    const auto threads =
        static_cast<unsigned>(std::min<std::uint64_t>(ResolveThreadCount(options.threads), options.users));
    std::atomic<std::uint64_t> nextUser{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    // Every thread runs this same function. It refers to local variables by reference, so all
    // threads must be joined before they go out of scope.
    const std::function<void()> work = [&] {
        GeneratorTotals mine;
        for (;;) {
            // fetch_add gives each number to one thread only, so no two write the same user's
            // file.
            const std::uint64_t i = nextUser.fetch_add(1);
            // After a failure elsewhere a thread finishes the file in hand but begins no other.
            if (i >= options.users || failed.load()) break;
            const std::string text = GenerateProtocolText(options, i, mine);
            const std::string path = folder + GeneratedFileName(i);
            int why = 0;
            const std::unique_ptr<OutputFile> f = OutputFile::Create(path, why);
            bool ok = f != nullptr && f->Write(text);
            // The file is closed even after a failed write, and a failing close counts as a
            // failure too.
            if (f && !f->Close()) ok = false;
            if (!ok) {
                // This lock lasts for the block only. It is released by the break, before the same
                // mutex is taken again below; holding it until then would block the thread for
                // good.
                std::lock_guard<std::mutex> lock(mutex);
                // exchange lets only the first failure set the text, so later ones do not
                // overwrite it.
                if (!failed.exchange(true)) error = "не удалось записать файл '" + path + "'";
                break;
            }
        }
        // Counts are kept per thread while it works and added once at the end, so the lock is not
        // needed for each file.
        std::lock_guard<std::mutex> lock(mutex);
        totals.files += mine.files;
        totals.lines += mine.lines;
        totals.bytes += mine.bytes;
        totals.workingDays += mine.workingDays;
        totals.shortStamps += mine.shortStamps;
        totals.fiveFieldLines += mine.fiveFieldLines;
        for (int k = 0; k < static_cast<int>(BadLineKind::Count); ++k) totals.badLines[k] += mine.badLines[k];
    };
    ThreadTeam team;
    // However many start, this thread works until every user is taken.
    if (threads > 1) (void)team.Start(threads - 1, work);
    work();
    // The result, the totals and the error text are final only after this, when no thread can
    // still change them.
    team.Join();
    return !failed.load();
}

}  // namespace kavus::cli
