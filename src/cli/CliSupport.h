#pragma once

// Shared pieces of the kavus-cli commands: terminal output in UTF-8 (or raw
// Windows-1251), dates, stamps and numbers on the command line.

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/LocalTime.h"

namespace kavus::cli {

// Human-readable text for the terminal: UTF-8, every line ending in the
// platform's own (LF, CR LF on Windows), whatever it ended in before; other
// control characters but TAB are shown as their Unicode pictures.
void PrintText(std::FILE* stream, std::string_view utf8);

// Windows-1251 text: its bytes unchanged when raw, else converted to UTF-8
// and printed as PrintText does.
void WriteText(std::FILE* stream, std::string_view cp1251, bool raw);

// Rows and lines that end in CR LF (the panel's rows, a protocol's records,
// its load errors, the reports' warnings), as WriteText
// writes them, except that a lone LF inside a row is shown as its picture:
// it is a byte of a name from the shared folder, and as a line end it would
// make up a row of its own, such as a forged row of another user.
void WriteRows(std::FILE* stream, std::string_view cp1251, bool raw);

// Every byte the program puts out goes through these two. On standard
// output the first failure's reason is kept for the end of the run, and a
// reader that went away (the end of "| head") ends the program at once and
// quietly, as a pipe's writer ends in the shell: the rest would go nowhere.
// False when the bytes did not all go out.
bool PutBytes(std::FILE* stream, std::string_view bytes);
bool FlushStream(std::FILE* stream);
// After the last output: flushes standard output and returns the system's
// error number of its first failed write, 0 when all of it went out.
int StandardOutputError();

// YYYYMMDDhhmmss (local time) -> time value.
bool ParseNowStamp(std::string_view text, TimeValue& out);
// YYYY-MM-DD (local date, at 00:00:00) -> time value.
bool ParseIsoDate(std::string_view text, TimeValue& out);
// Whether text names a day of the calendar as YYYY-MM-DD, whether or not the
// local clock can reach its midnight.
bool IsIsoCalendarDate(std::string_view text);
// A date of the command line, at its local midnight, as the date pickers hand
// it over; days that the month lacks are refused. Empty when it is read, else
// what is wrong with it, named after its option: a day the program cannot
// count with is told apart from a typo.
std::string ReadLocalDay(std::string_view option, const std::string& text, TimeValue& out);
// A whole decimal number, optionally signed.
bool ParseInteger(std::string_view text, long long& out);

// Where the console of this account keeps its edit backups and log: its
// data folder; empty when the account has none.
std::string ConsoleDataFolder();

// What is wrong with writing a report or a picture at path: a name ending in
// ".wlg" (any case) is a protocol's, which such a file would replace or pose
// as. Empty when nothing is.
std::string OutputNameProblem(const std::string& path);

// "не удалось создать файл 'path'" and why, for a report or picture file
// that could not be made; errorNumber is errno right after the attempt.
std::string CreateFailureText(const std::string& path, int errorNumber);

// The number of single-character edits from a to b.
std::size_t EditDistance(std::string_view a, std::string_view b);

}  // namespace kavus::cli
