// One protocol read into a report's intervals, in place or through the
// report cache.

#include "reports/ProtocolIntervals.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <span>
#include <string_view>
#include <vector>

#include "platform/Text1251.h"
#include "protocol/LogParser.h"
#include "protocol/ProtoRecord.h"
#include "protocol/ProtocolRead.h"
#include "protocol/Timeline.h"
#include "reports/ReportCache.h"

namespace kavus {

void AppendOpenFailure(const std::string& path, std::string& loadErrors) {
    loadErrors += "Не удалось открыть файл "_w;
    loadErrors += PathToCp1251(path);
    loadErrors += "\r\n";
}

void AppendLineErrors(const std::string& path, const std::string& errors, std::string& loadErrors) {
    if (errors.empty()) return;
    loadErrors += PathToCp1251(path);
    loadErrors += "\r\n";
    loadErrors += AbnormalEndNotice();
    loadErrors += "\r\n";
    loadErrors += errors;
}

namespace {

// A protocol line that parsed, its names numbered in the protocol's own table.
struct LightRecord {
    TimeValue time;
    std::int32_t status;
    std::int32_t projectType;
    NameId user;
    NameId project;
    NameId task;
};

// What one thread keeps from protocol to protocol: the file's bytes, the
// records and the names, so that their memory is not fresh for every file.
struct LoadScratch {
    std::string bytes;
    std::vector<LightRecord> records;
    NameTable names;

    // One unusually large protocol must not pin its memory for the rest of
    // the thread's life.
    void Trim() {
        constexpr std::size_t kKeep = std::size_t{64} << 20;
        if (bytes.capacity() > kKeep) std::string().swap(bytes);
        if (records.capacity() * sizeof(LightRecord) > kKeep) std::vector<LightRecord>().swap(records);
    }
};

// Lines that parse become light records at once; every other line goes
// through a CLogParser, so that its records and error text are exactly the
// parser's own.
class LightProtocolReader final : public CFileStringReader {
public:
    explicit LightProtocolReader(LoadScratch& scratch) : scratch_(scratch) {}

    std::string errorText;

protected:
    void OnLine(std::string_view line) override {
        if (const std::vector<std::string_view>* fields = general_.SplitLine(line)) {
            if (ParseFieldValues(*fields, values_, message_, converter_)) {
                Add(values_.time, values_.status, values_.projectType, values_.user, values_.project,
                    values_.task);
                return;
            }
        }
        general_.ParseLine(line);
        for (const ProtoRecord& r : general_.records)
            Add(r.time, r.status, r.projectType, r.user, r.project, r.task);
        general_.records.clear();
        errorText += general_.errorText;
        general_.errorText.clear();
    }

    void OnTextAbandoned() override {
        scratch_.records.clear();
        errorText.clear();
    }

private:
    void Add(TimeValue time, std::int32_t status, std::int32_t projectType, std::string_view user,
             std::string_view project, std::string_view task) {
        scratch_.records.push_back(
            LightRecord{time, status, projectType, Intern(user, 0), Intern(project, 1), Intern(task, 2)});
    }

    // field: 0 user, 1 project, 2 task. A protocol holds a few dozen distinct
    // names over many thousand lines, and consecutive lines mostly repeat the
    // user and often the project and task, so each field first compares with
    // its previous name.
    NameId Intern(std::string_view name, int field) {
        NameTable& names = scratch_.names;
        Recent& recent = recent_[field];
        if (recent.valid) {
            const std::string_view last = names.Name(recent.id);
            if (name.size() == last.size() && NameTable::SameBytes(name.data(), last.data(), name.size()))
                return recent.id;
        }
        recent = Recent{true, names.Intern(name)};
        return recent.id;
    }

    struct Recent {
        bool valid = false;
        NameId id = 0;
    };
    Recent recent_[3];

    LoadScratch& scratch_;
    CLogParser general_;
    LocalTimeConverter converter_;
    ProtoFieldValues values_;
    std::string message_;
};

// The text ends at its first NUL byte.
std::string_view CutAtNul(const std::string& bytes) {
    const void* nul = std::memchr(bytes.data(), '\0', bytes.size());
    return nul == nullptr
               ? std::string_view(bytes)
               : std::string_view(bytes.data(),
                                  static_cast<std::size_t>(static_cast<const char*>(nul) - bytes.data()));
}

}  // namespace

void LoadProtocolInto(const std::string& path, IntervalStore& out) {
    try {
#ifdef _WIN32
        // mingw-w64 may destroy a thread_local object after its storage was
        // freed when the thread ends; the scratch is then one per protocol.
        LoadScratch scratch;
#else
        thread_local LoadScratch scratch;
#endif
        struct TrimAfter {
            LoadScratch& s;
            ~TrimAfter() { s.Trim(); }
        } trimAfter{scratch};
        scratch.records.clear();
        scratch.names.Clear();
        bool wholeFile = true;
        if (!ReadProtocolBytes(path, kWholeProtocol, scratch.bytes, wholeFile)) {
            AppendOpenFailure(path, out.loadErrors);
            return;
        }
        LightProtocolReader reader(scratch);
        if (!reader.ProcessText(CutAtNul(scratch.bytes))) {
            AppendOpenFailure(path, out.loadErrors);
            return;
        }
        AppendLineErrors(path, reader.errorText, out.loadErrors);

        std::vector<LightRecord>& records = scratch.records;
        NormalizeTimeline(records, true);
        // Names enter the store in the order its Append would meet them.
        constexpr NameId kNone = ~NameId{0};
        std::vector<NameId> ids(scratch.names.size(), kNone);
        const auto id = [&](NameId local) {
            if (ids[local] == kNone) ids[local] = out.names.Intern(scratch.names.Name(local));
            return ids[local];
        };
        for (std::size_t i = 0; i < records.size(); ++i) {
            const LightRecord& r = records[i];
            if (r.status != Activity) continue;
            const NameId user = id(r.user);
            const NameId project = id(r.project);
            const NameId task = id(r.task);
            out.AppendInterned(r.time, user, project, task, r.projectType, ActivityDuration(records, i));
        }
    } catch (const std::exception&) {
        // Out of memory while reading: the protocol must not look complete.
        out = IntervalStore{};
        AppendOpenFailure(path, out.loadErrors);
    }
}

void LoadProtocolThroughCache(const ReportCache& cache, const std::string& path, IntervalStore& out) {
    if (!cache.enabled()) {
        LoadProtocolInto(path, out);
        return;
    }
    try {
        ProtocolYield yield;
        if (!cache.Read(path, yield)) {
            AppendOpenFailure(path, out.loadErrors);
            return;
        }
        AppendLineErrors(path, yield.lineErrors, out.loadErrors);
        // Names enter the store in the order its Append would meet them: the
        // user, project and task of each interval in turn, which is the
        // order of the yield's first names. For a store that starts empty
        // the intervals then keep their numbers and move in as they are.
        const std::size_t met = std::min<std::size_t>(yield.met, yield.names.size());
        std::vector<NameId> ids(yield.names.size(), 0);
        bool same = out.intervals.empty() && out.names.size() == 0;
        for (std::size_t local = 0; local < met; ++local) {
            ids[local] = out.names.Intern(yield.names[local]);
            same = same && ids[local] == local;
        }
        if (!same) {
            for (CompactInterval& i : yield.intervals) {
                i.user = ids[i.user];
                i.project = ids[i.project];
                i.task = ids[i.task];
            }
        }
        const auto mapped = [&](std::vector<std::uint32_t>& list) {
            for (std::uint32_t& id : list) id = ids[id];
            return std::span<const NameId>(list);
        };
        out.AppendInternedRun(std::move(yield.intervals), mapped(yield.projects), mapped(yield.tasks),
                              mapped(yield.users));
    } catch (const std::exception&) {
        out = IntervalStore{};
        AppendOpenFailure(path, out.loadErrors);
    }
}

}  // namespace kavus
