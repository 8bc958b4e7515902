#pragma once
// Terminal facts, display width of text in table columns, and the standard
// logger on standard error.
#include <cstddef>
#include <string>
#include <string_view>

namespace support::term {

// Whether standard output is a terminal; asked once, then remembered.
bool StdoutIsTerminal();

// Whether colours are off for the whole process: NO_COLOR non-empty, TERM is
// "dumb", or standard output is no terminal. Decided once, on first use.
bool ColorsDisabled();
// The rule behind ColorsDisabled, for given facts.
bool ColorsDisabledFor(const char* noColor, const char* term, bool stdoutIsTerminal);

// Columns one character takes: 2 for East Asian wide and fullwidth
// characters, 0 for combining marks, zero-width and control characters, else 1.
int CharWidth(char32_t c);

// Columns a one-line text takes on a terminal: the sum of its characters'
// widths, with ANSI escape sequences (CSI, OSC and two-byte ones) counting
// nothing and an invalid UTF-8 byte counting one.
size_t DisplayWidth(std::string_view text);

// text as a terminal may show it: control characters (C0, DEL and the C1
// characters U+0080 to U+009F) and bytes that are not valid UTF-8 written as
// escapes (\n, \t, \x1b, \x7f, \u009b, \x9b for a lone byte), so that no
// name or message that comes from outside moves the cursor, sets the title,
// clears the screen or forges a line. Everything else, non-ASCII text
// included, is kept as it is.
std::string EscapeControls(std::string_view text);

// The standard logger: each line is "YYYY/MM/DD HH:MM:SS " (local time), the
// text and a line break, written to standard error in one write; safe to call
// from any thread.
void LogPrintln(std::string_view text);
// As LogPrintln with printf formatting; a line break ending the text is not doubled.
void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Sends the logger's lines to another descriptor (tests); -1 restores stderr.
void SetLogDescriptor(int fd);

}  // namespace support::term
