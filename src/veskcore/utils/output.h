#pragma once
// Everything the program writes on standard output: one value in the output
// format (Print), tables (PrintTable), lines of its own and outside text
// (PrintLine), error lines in the error colour and prompts that read an answer
// from standard input. Nothing else writes there.
//
// Text that comes from outside the program (the service's replies, local paths
// and files, arguments, the environment) reaches the terminal only through this
// module, which shows its control characters escaped
// (support::term::EscapeControls: \n, \x1b, ...), so that no such text moves
// the cursor, sets the title or forges a line. JSON and YAML output stay exact.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/common/encodable.h"
#include "support/common/error.h"

namespace veskv2::utils {

// Colour attributes (terminal SGR numbers).
inline constexpr int ColorRed = 31;
inline constexpr int ColorBlue = 34;
inline constexpr int ColorHiRed = 91;
inline constexpr int ColorHiCyan = 96;

// Colour modes, the values of the configuration key "colormode".
inline constexpr std::string_view ColorModeDark = "dark";
inline constexpr std::string_view ColorModeLight = "light";
inline constexpr std::string_view ColorModeNone = "none";

// The column width limit handed to the table printer (cells are never wrapped).
inline constexpr int MaxColWidth = 150;

// The value of the hidden --std-in flag: when non-empty, the answer to every
// prompt of the run.
extern std::string StdinString;

// Where the colour mode is read from at each use (the frame points it at the
// configuration registry's "colormode"). Without a source the mode is "".
void SetColorModeSource(std::function<std::string()> source);

// The current error and prompt colours; 0 once switched off.
int ColorErrMsg();
int ColorInput();

// Sets both colours from the colour mode: "dark" gives 91 and 96, "light" 31
// and 34; any other mode leaves them as they are.
void SetColors();

// Wraps text in the attribute's escape sequence and the reset sequence; the
// text as it is when the attribute is 0 or colours are off for the process.
std::string Colorize(int attribute, std::string_view text);

// The envelope of a listing: JSON {"items":[...]}, YAML a map with the one key
// "items". Items are kept by pointer; owned ones are kept alive by the envelope.
class ListResult : public support::Encodable {
 public:
  ListResult() = default;

  // Adds an item that outlives the envelope (nullptr prints as null).
  void Add(const support::Encodable* item) { items_.push_back(item); }
  // Adds an item owned (shared) by the envelope.
  void Add(std::shared_ptr<const support::Encodable> item) {
    items_.push_back(item.get());
    owned_.push_back(std::move(item));
  }
  // Adds every element of a container of records (kept by pointer).
  template <class Container>
  void AddAll(const Container& records) {
    for (const auto& r : records) items_.push_back(&r);
  }

  const std::vector<const support::Encodable*>& Items() const { return items_; }
  size_t Size() const { return items_.size(); }

  support::Result<std::string> EncodeJson() const override;
  support::Result<support::yaml::Node> EncodeYaml() const override;

 private:
  std::vector<const support::Encodable*> items_;
  std::vector<std::shared_ptr<const support::Encodable>> owned_;
};

// The indented JSON text of a value followed by a newline: every line after the
// first begins with prefix and one indent per level. A message text is written
// as a JSON string without escaping "<", ">" and "&"; nullptr is null.
support::Result<std::string> MarshalIndent(const support::Encodable* value, std::string_view prefix,
                                           std::string_view indent);
support::Result<std::string> MarshalIndent(std::string_view message, std::string_view prefix, std::string_view indent);

// Writes a listing's envelope as Print writes any value, but JSON and YAML as
// they are made: an item at a time, in pieces, never the whole text (nor a
// tree of the whole listing) at once. Every item is checked first, so that
// one that cannot be encoded prints the "Unable to marshal ..." line alone,
// as for any value.
void Print(const ListResult& list, std::string_view format);

// Writes one value on standard output in the output format: "json" (tab
// indented), "yaml", anything else (also "") the key/value table of the
// flattened JSON object, its keys and values with their control characters
// escaped (JSON and YAML are exact). nullptr is an absent record: null in JSON
// and YAML, nothing in the table. Encoding failures print an "Unable to
// marshal ..." line; Print never fails.
void Print(const support::Encodable* value, std::string_view format);
inline void Print(const support::Encodable& value, std::string_view format) { Print(&value, format); }
// A message text: a JSON string, a YAML scalar, or the text on one line (its
// control characters escaped).
void Print(std::string_view message, std::string_view format);
inline void Print(const char* message, std::string_view format) { Print(std::string_view(message), format); }
inline void Print(const std::string& message, std::string_view format) { Print(std::string_view(message), format); }

// The rows of a table, kept compact for a listing of many items: every cell
// as the table shows it (on one line, its control characters escaped by
// support::term::EscapeControls), one after the other in one text, and the
// display width of each column's widest cell. A row may hold fewer or more
// cells than the table has headers.
class TableRows {
 public:
  TableRows() = default;
  TableRows(std::initializer_list<std::vector<std::string>> rows);
  TableRows(const std::vector<std::vector<std::string>>& rows);  // NOLINT(google-explicit-constructor)

  void Add(const std::vector<std::string>& row);
  // Room for that many rows of that many cells.
  void Reserve(size_t rows, size_t cellsPerRow);

  size_t Size() const { return rowEnds_.size(); }
  bool Empty() const { return rowEnds_.empty(); }
  // The number of cells of the longest row.
  size_t Columns() const { return widths_.size(); }
  size_t Width(size_t column) const { return column < widths_.size() ? widths_[column] : 0; }
  // The cell as shown; empty past the end of its row.
  std::string_view Cell(size_t row, size_t column) const;

 private:
  std::string text_;
  std::vector<size_t> cellEnds_;  // per cell: where it ends in text_
  std::vector<size_t> rowEnds_;   // per row: where its cells end in cellEnds_
  std::vector<size_t> widths_;
};

// Writes rows under bold upper-case headers, then "No of items :  N"; with no
// rows only "No resources found". The column widths are those of the shown
// cells. Written as it is made, in pieces.
void PrintTable(const std::vector<std::string>& headers, const TableRows& rows);

// The header text as the table shows it: "_" and "." (except between digits
// or blanks) become blanks, outer blanks are removed, letters are upper-cased.
std::string FormatHeader(std::string_view header);

// ---- lines of own and outside text

// A text from outside the program, as a line shows it: with its control
// characters escaped. It converts to no string, so it cannot be written raw.
class Outside {
 public:
  explicit Outside(std::string text) : text_(std::move(text)) {}
  explicit Outside(std::string_view text) : text_(text) {}
  explicit Outside(const char* text) : text_(text) {}

 private:
  friend class Piece;
  friend void PrintJson(const Outside& text);
  std::string text_;
};

// A text that the program makes itself and that is written as it is: a time
// of day, a duration, a size, the exact forms of its encoders (YAML of
// config get, the version line, help and completion scripts).
class Own {
 public:
  explicit Own(std::string text) : text_(std::move(text)) {}
  explicit Own(std::string_view text) : text_(text) {}
  explicit Own(const char* text) : text_(text) {}

 private:
  friend class Piece;
  std::string text_;
};

// A whole number as a line shows it (characters and booleans are no numbers).
template <class T>
concept WholeNumber =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> && !std::is_same_v<T, signed char> &&
    !std::is_same_v<T, unsigned char> && !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t> &&
    !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t>;

// One piece of a line: a string literal (the program's own text; nothing
// computed at run time is one), an Own, an Outside or a whole number. Pieces
// refer to what they are made from, so they live only as the argument list
// of PrintText or PrintLine.
class Piece {
 public:
  template <size_t N>
  consteval Piece(const char (&literal)[N]) : text_(literal, N - 1) {}
  Piece(const Own& own) : text_(own.text_) {}
  Piece(const Outside& outside) : text_(outside.text_), kind_(Kind::Outside) {}
  template <WholeNumber I>
  Piece(I number)
      : kind_(std::is_signed_v<I> ? Kind::Signed : Kind::Unsigned),
        signed_(static_cast<int64_t>(number)),
        unsigned_(static_cast<uint64_t>(number)) {}

  // Appends the piece as the terminal shows it.
  void AppendTo(std::string& out) const;

 private:
  enum class Kind { Own, Outside, Signed, Unsigned };
  std::string_view text_;
  Kind kind_ = Kind::Own;
  int64_t signed_ = 0;
  uint64_t unsigned_ = 0;
};

// Writes the pieces on standard output in one piece, also from several
// threads (the progress lines of the transfer engines): own text and numbers
// as they are, outside text escaped. PrintLine adds a line break.
void PrintText(std::initializer_list<Piece> pieces);
void PrintLine(std::initializer_list<Piece> pieces);

// Whether text is shown exactly as it is: it holds no control character and
// is UTF-8.
bool ShownAsIs(std::string_view text);

// Writes a JSON text from outside and a line break, exactly, except that its
// DEL and C1 characters are written as JSON escapes (\u007f, \u009b), which
// keeps its value. A text that is not JSON (or not UTF-8) is shown escaped,
// as any outside text.
void PrintJson(const Outside& text);

// The stream of the command framework's own output (help, usage, the version
// flag, completion scripts): written as it is, through the same sink.
std::ostream& OwnTextStream();

// Writes the printf-formatted text in the error colour (no newline added),
// its control characters escaped. Returns the number of bytes written.
support::Result<size_t> PrintfError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes the operands separated by blanks in the error colour, then a newline.
// Control characters of the text are escaped, so that it stays one line.
// Each line is written in one piece, also from several threads.
support::Result<size_t> PrintlnError(std::string_view text);
template <class... More>
support::Result<size_t> PrintlnError(std::string_view first, std::string_view second, More&&... more) {
  std::string line(first);
  line += ' ';
  line += second;
  ((line += ' ', line += std::string_view(more)), ...);
  return PrintlnError(std::string_view(line));
}
// As PrintlnError for a text of the program's own whose line breaks and tabs
// are its layout (the framework's suggestions): written as it is.
support::Result<size_t> PrintlnErrorAsIs(std::string_view text);

// Writes the prompt (its control characters escaped) in the prompt colour and
// returns the answer: StdinString when it is set, else one line of standard
// input without its line end (what was read up to end of input, possibly
// empty). All prompts of a run read through one shared buffered reader, so
// answers piped on several lines arrive. A line longer than 64 KiB is no
// answer: an error line says so, and standard input is read no further (every
// later prompt gets no answer).
std::string GetStandardInput(std::string_view prompt);

// Asks a yes/no question as GetStandardInput does: true for the answer "y"
// exactly, false for any other. End of input before any answer (standard
// input at its end, as /dev/null is) fails, after a line break that ends the
// question's line.
support::Result<bool> AskYesNo(std::string_view question);

// ---- the end of the run's output

// Gives each of standard input, output and error that is closed when the
// process starts /dev/null, opened read-only: no file that the run opens
// takes its place, and a write to it still fails (EBADF), as to a closed one.
void HoldClosedStandardDescriptors();

// The first write to standard output that failed, as its errno (EIO for a
// stream set by SetOutputStream); 0 while none did. Once one has failed,
// nothing more is written there.
int OutputWriteError();

// Flushes what the process's streams hold for standard output; when a write
// there failed, says so on standard error in one line ("write error: No space
// left on device"), unless quiet (an output closed under a SIGPIPE that ends
// the run). True when a write failed.
bool FinishOutput(bool quiet = false);

// Writes the error line "out of memory" as PrintlnError does; when even that
// cannot be had, the line without its colour. Never throws.
void PrintOutOfMemory() noexcept;

// Redirection of standard output and input (tests, or nullptr for the
// process's own); input is read afresh, and a write that failed is forgotten.
void SetOutputStream(std::ostream* out);
void SetInputStream(std::istream* in);
// Whether colours are allowed for the whole process. Decided once from the
// terminal facts at first use; a test may decide it.
void SetProcessColors(bool enabled);
// Restores the start-up colour state (31/34, nothing switched off).
void ResetColorsForTest();

}  // namespace veskv2::utils
