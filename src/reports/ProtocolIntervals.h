#pragma once

// One protocol read into the intervals of a report, in place: lines are
// parsed where they lie in the file's bytes, without a record per line.

#include <cstddef>
#include <memory>
#include <string>

#include "protocol/ProtocolRead.h"
#include "reports/IntervalStore.h"

namespace kavus {

class ReportCache;

// Reads one protocol completely and appends its intervals to out; what went
// wrong lands in out.loadErrors. The file is read pieceBytes at a time.
void LoadProtocolInto(const std::string& path, IntervalStore& out,
                      std::size_t pieceBytes = kProtocolTextPiece);

// The same through the report cache (LoadProtocolInto when it is off).
// With summed given and out empty, the intervals that the cache's entry
// holds may stay there, summed: *summed is then set, and out holds the
// intervals after them (ReportCache::ReadSummed).
void LoadProtocolThroughCache(const ReportCache& cache, const std::string& path, IntervalStore& out,
                              std::shared_ptr<const SummedIntervals>* summed = nullptr);

// The load errors' texts: a protocol that could not be opened, and the
// messages of its bad lines (nothing when errors is empty).
void AppendOpenFailure(const std::string& path, std::string& loadErrors);
void AppendLineErrors(const std::string& path, const std::string& errors, std::string& loadErrors);

}  // namespace kavus
