// The line reader, the field splitting and the record of one line.
//
// The input is protocol text. Every line that the reader hands out is split
// and parsed here the general way, and the parser's own (faster) way must come
// to the same records and the same error text. On the way:
//   - a record that parses, written with FormatLine and read back, is the same
//     record but for blanks trimmed off the ends of its unquoted text fields;
//   - fields without blanks at their ends, joined with JoinFields and split
//     again, come back unchanged;
//   - a line that ParseFields rejects leaves the record untouched.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "platform/LocalTime.h"
#include "platform/Text1251.h"
#include "protocol/CsvFields.h"
#include "protocol/FileReaders.h"
#include "protocol/LogParser.h"
#include "protocol/ProtoRecord.h"

using namespace kavus;
using kavus::fuzz::Check;

namespace {

constexpr bool IsBlank(char c) { return c == '\r' || c == '\n' || c == '\t' || c == ' '; }

bool HasBlankEnds(std::string_view s) { return !s.empty() && (IsBlank(s.front()) || IsBlank(s.back())); }

struct Line {
    std::string text;
    std::vector<std::string> fields;
    std::string splitError;
};

// Keeps every line and its fields as the reading machinery delivers them.
class LineCollector final : public CFileCSVReader {
public:
    std::vector<Line> lines;

protected:
    void OnLine(std::string_view line) override {
        current_ = std::string(line);
        CFileCSVReader::OnLine(line);
    }
    void OnFields(const std::vector<std::string>& fields, const std::string& splitError) override {
        lines.push_back(Line{current_, fields, splitError});
    }

private:
    std::string current_;
};

void CheckJoinSplit(const std::vector<std::string>& fields) {
    for (const auto& f : fields) {
        if (HasBlankEnds(f)) return;
    }
    const std::string joined = JoinFields(fields);
    std::vector<std::string> again;
    std::string error;
    Check(SplitCsvLine(joined, again, error), "a joined line splits cleanly", joined);
    Check(error.empty(), "no split error on a clean split", joined);
    Check(again == fields, "JoinFields then SplitCsvLine gives the fields back", joined);
}

// What a text field reads back as: a quoted field keeps its blanks, an
// unquoted one loses them at both ends.
std::string ReadBack(const std::string& s) {
    return s.find_first_of("\";") != std::string::npos ? s : std::string(TrimBlanks(s));
}

void CheckRecordRoundTrip(const ProtoRecord& r) {
    Check(r.status >= Activity && r.status <= Presence, "a parsed status is 1, 2 or 3");
    Check(r.projectType >= Undefined && r.projectType <= ExternalProject, "a parsed project type is 0 to 4");
    Check(r.time >= kMinConvertibleTime && r.time <= kMaxConvertibleTime, "a parsed time converts");

    const std::string line = r.FormatLine();
    Check(line.size() >= 2 && line.compare(line.size() - 3, 3, ";\r\n") == 0, "a written line ends in ;CR LF",
          line);
    Check(FormatStamp(r.time).size() == 14, "a written stamp has 14 digits", line);

    // Read back the way a file is read: the line, trimmed, split, parsed.
    std::vector<std::string> fields;
    std::string error;
    SplitCsvLine(TrimBlanks(std::string_view(line).substr(0, line.size() - 2)), fields, error);
    Check(error.empty(), "a written line splits cleanly", line);
    ProtoRecord back;
    std::string message;
    Check(back.ParseFields(fields, message), "a written line parses", line + message);

    ProtoRecord expected = r;
    expected.user = ReadBack(r.user);
    expected.project = ReadBack(r.project);
    expected.task = ReadBack(r.task);
    Check(back == expected, "a written record reads back the same", line);
}

void CheckParse(const Line& line, CLogParser& model, LocalTimeConverter& converter) {
    if (!line.splitError.empty()) {
        Check(line.splitError == std::string("неверный формат строки ["_w) + line.text + "]",
              "the split error quotes the whole line", line.text);
        model.errorText += line.splitError;
        model.errorText += "\r\n";
    }
    ProtoRecord record;
    std::string message;
    const bool ok = record.ParseFields(line.fields, message);

    // The other overloads must agree with the plain one.
    std::vector<std::string_view> views(line.fields.begin(), line.fields.end());
    ProtoRecord viaViews, viaConverter;
    std::string messageViews, messageConverter;
    Check(viaViews.ParseFields(views, messageViews) == ok && viaViews == (ok ? record : ProtoRecord{}) &&
              messageViews == (ok ? std::string() : message),
          "ParseFields on views agrees", line.text);
    Check(viaConverter.ParseFields(line.fields, messageConverter, converter) == ok &&
              viaConverter == (ok ? record : ProtoRecord{}) &&
              messageConverter == (ok ? std::string() : message),
          "ParseFields with the day cache agrees", line.text);

    if (ok) {
        Check(message.empty(), "no message for a good line", line.text);
        CheckRecordRoundTrip(record);
        model.records.push_back(record);
    } else {
        Check(!message.empty(), "a rejected line has a message", line.text);
        Check(record == ProtoRecord{}, "a rejected line leaves the record as it was", line.text);
        model.errorText += message;
        model.errorText += " [";
        model.errorText += JoinFields(line.fields);
        model.errorText += "]\r\n";
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::UseDaylightSavingZone();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    LineCollector collector;
    Check(collector.ProcessText(text), "ProcessText succeeds");

    CLogParser model;  // only its two members are used: what the parser must end with
    LocalTimeConverter converter;
    for (const Line& line : collector.lines) {
        Check(!line.text.empty() && !HasBlankEnds(line.text), "a line is handed out trimmed and not empty",
              line.text);
        Check(line.text.find("\r\n") == std::string::npos, "a line holds no CR LF", line.text);
        CheckJoinSplit(line.fields);
        CheckParse(line, model, converter);
    }

    CLogParser parser;
    Check(parser.ProcessText(text), "the parser reads the text");
    Check(parser.records == model.records, "the parser's records are those of its lines");
    Check(parser.errorText == model.errorText, "the parser's error text is that of its lines",
          parser.errorText);

    // Cut at line ends into pieces parsed side by side, then joined: the same.
    CLogParser pieces;
    Check(pieces.ProcessTextInPieces(text, 2 + static_cast<unsigned>(size % 7), 1),
          "the text reads in pieces");
    Check(pieces.records == parser.records, "pieces give the records of one thread");
    Check(pieces.errorText == parser.errorText, "pieces give the error text of one thread", pieces.errorText);

    // The input also as a list of fields, cut at the unit separator.
    std::vector<std::string> fields;
    std::size_t p = 0;
    while (p <= text.size()) {
        const std::size_t q = std::min(text.find('\x1F', p), text.size());
        fields.emplace_back(text.substr(p, q - p));
        p = q + 1;
    }
    CheckJoinSplit(fields);
    if (fields.size() >= 5) {
        ProtoRecord r;
        std::string message;
        if (r.ParseFields(fields, message)) CheckRecordRoundTrip(r);
    }
    return 0;
}
