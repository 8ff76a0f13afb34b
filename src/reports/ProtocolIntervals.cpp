// One protocol read into a report's intervals, in place or through the
// report cache.

#include "reports/ProtocolIntervals.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "platform/Text1251.h"
#include "protocol/LogParser.h"
#include "protocol/ParsedLines.h"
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

// What one thread keeps from protocol to protocol: the buffer of the file's
// pieces, the records and the names, so that their memory is not fresh for
// every file.
struct LoadScratch {
    TextPieceBuffer pieces;
    std::vector<LightRecord> records;
    NameTable names;

    // One unusually large protocol must not pin its memory for the rest of
    // the thread's life.
    void Trim() {
        constexpr std::size_t kKeep = std::size_t{64} << 20;
        // The buffer grows past a few pieces only for a line that long.
        if (pieces.size() > 4 * kProtocolTextPiece) pieces.Release();
        if (records.capacity() * sizeof(LightRecord) > kKeep) std::vector<LightRecord>().swap(records);
    }
};

// Reads a protocol's text into light records, part by part as the file is
// read. Lines that parse become records at once, straight from the scan's
// marks; every other line goes through a CLogParser, so that its records and
// error text are exactly the parser's own. Presence marks, most of a
// protocol's lines, keep no record and intern no names: they are folded into
// the timeline as they are met.
class LightProtocolReader final : public ProtocolPieceSink {
public:
    explicit LightProtocolReader(LoadScratch& scratch) : scratch_(scratch), fold_(true) {}

    std::string errorText;

    void Restart() override {
        scratch_.records.clear();
        scratch_.names.Clear();
        errorText.clear();
        fold_ = MarkFold<LightRecord>(true);
        for (Recent& r : recent_) r = Recent{};
        failed_ = false;
    }

    bool Take(std::string_view lines) override {
        if (failed_) return false;
        try {
            lines_.Read(
                lines,
                [this](const ProtoFieldValues& values, std::uint64_t namesRun) { AddCut(values, namesRun); },
                [this](const ProtoRecord& r) {
                    if (r.status == Presence) {
                        (void)fold_.Take(LightRecord{r.time, r.status, r.projectType, 0, 0, 0});
                        return;
                    }
                    Keep(LightRecord{r.time, r.status, r.projectType, Intern(r.user, 0), Intern(r.project, 1),
                                     Intern(r.task, 2)});
                },
                [this](std::string_view errors) { errorText += errors; });
        } catch (const std::bad_alloc&) {
            lines_.Reset();
            failed_ = true;
        }
        return !failed_;
    }

    // The records in time order; false when memory ran out on the way (then
    // nothing of the text is kept).
    bool Finish() {
        try {
            if (!failed_) fold_.Finish(scratch_.records);
        } catch (const std::bad_alloc&) {
            failed_ = true;
        }
        if (failed_) {
            scratch_.records.clear();
            errorText.clear();
        }
        return !failed_;
    }

private:
    // The line just cut and checked. A mark's names are never looked at:
    // should it end the work, it is no activity.
    void AddCut(const ProtoFieldValues& values, std::uint64_t namesRun) {
        if (values.status == Presence) {
            (void)fold_.Take(LightRecord{values.time, values.status, values.projectType, 0, 0, 0});
            return;
        }
        // A line that repeats the names of the line before has their numbers.
        if (namesRun != namesRun_) {
            names_[0] = Intern(values.user, 0);
            names_[1] = Intern(values.project, 1);
            names_[2] = Intern(values.task, 2);
            namesRun_ = namesRun;
        }
        Keep(LightRecord{values.time, values.status, values.projectType, names_[0], names_[1], names_[2]});
    }

    void Keep(const LightRecord& r) {
        (void)fold_.Take(r);
        scratch_.records.push_back(r);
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
    MarkFold<LightRecord> fold_;
    ParsedLineReader lines_;
    // The numbers of the names of the lines of one run of names.
    NameId names_[3] = {0, 0, 0};
    std::uint64_t namesRun_ = 0;
    bool failed_ = false;
};

}  // namespace

void LoadProtocolInto(const std::string& path, IntervalStore& out, std::size_t pieceBytes) {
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
        LightProtocolReader reader(scratch);
        if (!ReadProtocolText(path, reader, scratch.pieces, pieceBytes) || !reader.Finish()) {
            AppendOpenFailure(path, out.loadErrors);
            return;
        }
        AppendLineErrors(path, reader.errorText, out.loadErrors);

        const std::vector<LightRecord>& records = scratch.records;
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

void LoadProtocolThroughCache(const ReportCache& cache, const std::string& path, IntervalStore& out,
                              std::shared_ptr<const SummedIntervals>* summed) {
    if (!cache.enabled()) {
        LoadProtocolInto(path, out);
        return;
    }
    try {
        ProtocolYield yield;
        // The sums keep the yield's numbers of the names: only a store that
        // starts empty gives its names those numbers.
        const bool sums = summed != nullptr && out.intervals.empty() && out.names.size() == 0;
        if (!(sums ? cache.ReadSummed(path, yield) : cache.Read(path, yield))) {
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
        if (sums) *summed = std::move(yield.summed);
    } catch (const std::exception&) {
        out = IntervalStore{};
        AppendOpenFailure(path, out.loadErrors);
    }
}

}  // namespace kavus
