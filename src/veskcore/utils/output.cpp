/*
 * Turns values, lists, tables, messages and prompts into text and sends it to standard output, or
 * to a stream set in its place, through the locked writeOut. Text from outside is mostly escaped
 * by shown first, so control characters do not act on the terminal, and colours are added after
 * that. The first write that fails is remembered and silences later ones; FinishOutput, meant for
 * the end of the run, reports it. Error lines also go to standard output, and only the final write
 * failure goes to standard error. Prompts read one line each from the input stream and share the
 * colour state with the error lines.
 */
#include "utils/output.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <streambuf>
#include <utility>

#include "support/common/ascii.h"
#include "support/common/escape.h"
#include "support/common/utf8.h"
#include "support/common/vformat.h"
#include "support/common/write_all.h"
#include "support/json/json.h"
#include "support/term/term.h"
#include "utils/format.h"

namespace veskv2::utils {

// While this is not empty, ask returns it as the answer to every prompt and reads no input. It is
// not used up, so two prompts in a row get the same answer.
std::string StdinString;

namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kBold = "\x1b[1m";
// Long output (a listing) is handed to the sink in pieces of about this size.
constexpr size_t kPieceBytes = size_t{64} << 10;

// 0 stands for no colour: Colorize then returns its text unchanged. The printing functions store 0
// here when the mode is ColorModeNone, and it stays until SetColors meets a dark or light mode or
// the colours are reset.
std::atomic<int> errColor{ColorRed};
std::atomic<int> inputColor{ColorBlue};
// -1 until decided from the terminal facts, then 0 or 1.
std::atomic<int> processColors{-1};

// Guards modeSource. Both are function-local statics, so they are built on first use and do not
// depend on the initialisation order of other files.
std::mutex& sourceMutex() {
  static std::mutex m;
  return m;
}
std::function<std::string()>& modeSource() {
  static std::function<std::string()> source;
  return source;
}

// Guards outStream and is held for a whole text, so that texts written by several threads do not
// mix.
std::mutex& writeMutex() {
  static std::mutex m;
  return m;
}
// Borrowed, not owned: null means descriptor 1 for output and std::cin for input.
std::ostream* outStream = nullptr;
std::istream* inStream = nullptr;

std::istream& in() { return inStream != nullptr ? *inStream : std::cin; }

// The errno of the first write to standard output that failed; 0 while none did.
std::atomic<int> writeFailure{0};

// Writes all of text to descriptor 1, waiting while a non-blocking one is
// full; false, with errno set, when a write fails.
bool writeStdout(std::string_view text) {
  while (!text.empty()) {
    // A write may take only part of the text: if 4 of 10 bytes go out, the loop comes back with
    // the remaining 6.
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<size_t>(n));
    } else if (n == 0) {
      // Zero bytes taken sets no errno, so one is supplied; retrying instead could loop forever.
      errno = EIO;
      return false;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Waits without a time limit for room. The result of poll is ignored because the next write
      // reports whatever is wrong.
      pollfd ready{STDOUT_FILENO, POLLOUT, 0};
      (void)::poll(&ready, 1, -1);
    } else if (errno != EINTR) {
      // EINTR falls through to another try; any other errno is left in place for writeOut to
      // record.
      return false;
    }
  }
  return true;
}

// Writes text in one piece, the one way to standard output. Once a write has
// failed nothing more is written: the run then ends with status 1 (FinishOutput).
size_t writeOut(std::string_view text) {
  // The result is all or nothing: the full size, or 0 even if some bytes went out before the
  // failure.
  std::lock_guard lock(writeMutex());
  if (writeFailure.load() != 0) return 0;
  if (outStream != nullptr) {
    outStream->write(text.data(), static_cast<std::streamsize>(text.size()));
    outStream->flush();
    if (*outStream) return text.size();
    // The failure lives on in writeFailure, so the caller's stream gets its state flags back.
    outStream->clear();
    writeFailure = EIO;
    return 0;
  }
  if (writeStdout(text)) return text.size();
  // 0 in writeFailure means that nothing failed, so a missing errno must be replaced by a real
  // one.
  writeFailure = errno != 0 ? errno : EIO;
  return 0;
}

support::Result<size_t> writeResult(std::string_view text) {
  size_t n = writeOut(text);
  if (n != text.size()) return support::Error("write error on standard output");
  return n;
}

// The one form in which text from outside reaches the terminal.
std::string shown(std::string_view text) { return support::term::EscapeControls(text); }

std::string composed(std::initializer_list<Piece> pieces) {
  std::string text;
  for (const Piece& p : pieces) p.AppendTo(text);
  return text;
}

// DecodeUtf8 gives the length of the character at i, and 0 is taken as malformed. Empty text
// counts as valid.
bool validUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const size_t len = support::DecodeUtf8(text, i, c);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// A JSON text as it is, its DEL and C1 characters (which JSON allows raw in
// strings) written as escapes of the same value; nothing when the text is not
// JSON in UTF-8.
std::optional<std::string> jsonShown(std::string_view json) {
  static constexpr support::EscapeRules rawControls{.letters = "",
                                                    .c0 = support::EscapeForm::Keep,
                                                    .del = support::EscapeForm::Unicode,
                                                    .c1 = support::EscapeForm::Unicode};
  if (!support::json::Valid(json) || !validUtf8(json)) return std::nullopt;
  std::string out;
  out.reserve(json.size());
  support::AppendEscaped(out, json, rawControls);
  return out;
}

// Hands whatever the framework streams to the sink as it comes.
class SinkBuf : public std::streambuf {
 protected:
  // Reports n or 0, as writeOut does; a short count makes the ostream set its badbit.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    return static_cast<std::streamsize>(writeOut(std::string_view(s, static_cast<size_t>(n))));
  }
  // No put area is ever set up, so single characters arrive here one by one. An eof argument
  // carries no character and is answered with success.
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return writeOut(std::string_view(&ch, 1)) == 1 ? c : traits_type::eof();
  }
};

bool colorsAllowed() {
  int v = processColors.load();
  if (v < 0) {
    v = support::term::ColorsDisabled() ? 0 : 1;
    int expected = -1;
    // Replaces only -1. If SetProcessColors stored 0 or 1 after the load above, that choice
    // stands, and the reload picks it up.
    processColors.compare_exchange_strong(expected, v);
    v = processColors.load();
  }
  return v == 1;
}

// Read under the lock: error lines may come from several threads at once.
std::string colorMode() {
  // The source is called with this lock held, so it must not call SetColorModeSource or print an
  // error line itself: the mutex is not recursive. With no source set the mode is the empty
  // string.
  std::lock_guard lock(sourceMutex());
  const auto& source = modeSource();
  return source ? source() : std::string();
}

std::string escape(int attribute) { return "\x1b[" + std::to_string(attribute) + "m"; }

// One pair of the key/value table.
struct Pair {
  std::string key;
  std::string value;
};

// A string that itself holds JSON text is shown in compact form, other strings as they are.
// Objects, arrays and null would give an empty string, but flatten never passes them.
std::string plainText(const nlohmann::json& v) {
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    if (support::json::Valid(s)) {
      auto compact = support::json::Compact(s);
      if (compact) return std::move(*compact);
    }
    return s;
  }
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number()) return FormatNumber(v.get<double>());
  return {};
}

// Joins keys and array indexes with dots: {"a":{"b":[5,6]}} gives the pairs a.b.0 = 5 and a.b.1 =
// 6. Nulls, empty objects and empty arrays add no pair.
void flatten(const nlohmann::json& v, const std::string& path, std::vector<Pair>& pairs) {
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      flatten(it.value(), path.empty() ? it.key() : path + "." + it.key(), pairs);
    }
  } else if (v.is_array()) {
    for (size_t i = 0; i < v.size(); ++i) {
      flatten(v[i], path.empty() ? std::to_string(i) : path + "." + std::to_string(i), pairs);
    }
  } else if (!v.is_null()) {
    pairs.push_back({path, plainText(v)});
  }
}

// The key/value table of a JSON text (already indented, ends in a newline).
void printKeyValues(const std::string& jsonText) {
  nlohmann::json doc = nlohmann::json::parse(jsonText, nullptr, false);
  // The parse is told not to throw, so text that is not JSON shows up as a discarded value and
  // prints nothing.
  if (doc.is_discarded()) return;
  // A bare message arrives as a JSON string and is printed as a plain line without quotes.
  if (doc.is_string()) {
    std::string line = shown(doc.get_ref<const std::string&>());
    line += '\n';
    writeOut(line);
    return;
  }
  if (!doc.is_object()) return;
  std::vector<Pair> pairs;
  flatten(doc, "", pairs);
  // Sorted by the unescaped path. Equal paths, as from a key "a.b" beside a "b" inside "a", keep
  // the order in which flatten met them.
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.key < b.key; });
  // Escaping can lengthen a text, so it has to come before the widths are measured.
  for (auto& p : pairs) {
    p.key = shown(p.key);
    p.value = shown(p.value);
  }
  size_t width = 0;
  for (const auto& p : pairs) width = std::max(width, support::term::DisplayWidth(p.key));
  std::string text;
  for (const auto& p : pairs) {
    text += p.key;
    // Leaves one blank after the widest key: with a width of 6, the key "id" is followed by 6 + 1
    // - 2 = 5 blanks. Since width is the maximum, the subtraction cannot wrap.
    text.append(width + 1 - support::term::DisplayWidth(p.key), ' ');
    text += p.value;
    text += '\n';
  }
  writeOut(text);
}

// The width counts terminal columns, not bytes. Text that is already wider is neither cut nor
// padded.
void pad(std::string& out, std::string_view text, size_t width) {
  out += text;
  size_t w = support::term::DisplayWidth(text);
  if (w < width) out.append(width - w, ' ');
}

}  // namespace

void SetColorModeSource(std::function<std::string()> source) {
  std::lock_guard lock(sourceMutex());
  modeSource() = std::move(source);
}

int ColorErrMsg() { return errColor.load(); }
int ColorInput() { return inputColor.load(); }

// Modes other than dark and light leave both colours as they were; ColorModeNone is dealt with
// when an error or a prompt is printed.
void SetColors() {
  std::string mode = colorMode();
  if (mode == ColorModeDark) {
    errColor = ColorHiRed;
    inputColor = ColorHiCyan;
  } else if (mode == ColorModeLight) {
    errColor = ColorRed;
    inputColor = ColorBlue;
  }
}

// Does not escape the text, so callers pass outside text through shown first. The other order
// would escape the colour codes as well.
std::string Colorize(int attribute, std::string_view text) {
  if (attribute == 0 || !colorsAllowed()) return std::string(text);
  std::string s = escape(attribute);
  s += text;
  s += kReset;
  return s;
}

// Gives {"items":[...]} with null for a null pointer. The first item that fails makes the whole
// list fail with its error.
support::Result<std::string> ListResult::EncodeJson() const {
  support::json::Writer w;
  w.BeginObject().Key("items").BeginArray();
  for (const support::Encodable* item : items_) {
    if (item == nullptr) {
      w.Null();
      continue;
    }
    auto text = item->EncodeJson();
    if (!text) return text.error();
    w.Raw(*text);
  }
  w.EndArray().EndObject();
  return w.Take();
}

support::Result<support::yaml::Node> ListResult::EncodeYaml() const {
  support::yaml::Node seq = support::yaml::Node::Seq();
  seq.seq.reserve(items_.size());
  for (const support::Encodable* item : items_) {
    if (item == nullptr) {
      seq.Push(support::yaml::Node::Null());
      continue;
    }
    auto node = item->EncodeYaml();
    if (!node) return node.error();
    seq.Push(std::move(*node));
  }
  support::yaml::Node doc = support::yaml::Node::Map();
  doc.Add("items", std::move(seq));
  return doc;
}

// A null value is marshalled as JSON null rather than refused.
support::Result<std::string> MarshalIndent(const support::Encodable* value, std::string_view prefix,
                                           std::string_view indent) {
  std::string text;
  if (value == nullptr) {
    text = "null";
  } else {
    auto json = value->EncodeJson();
    if (!json) return json.error();
    text = std::move(*json);
  }
  text += '\n';
  return support::json::Indent(text, prefix, indent);
}

support::Result<std::string> MarshalIndent(std::string_view message, std::string_view prefix, std::string_view indent) {
  std::string text;
  support::json::AppendQuoted(text, message, false);
  text += '\n';
  return support::json::Indent(text, prefix, indent);
}

namespace {

// Callers deal with "yaml" beforehand, so here each format other than "json" means the key/value
// table. The argument what is only used in the JSON failure line.
void printJsonText(const support::Result<std::string>& json, std::string_view format, const std::string& what) {
  if (format == "json") {
    if (json) {
      writeOut(*json);
    } else {
      writeOut("Unable to marshal JSON for item '" + what + "'\n");
    }
    return;
  }
  if (!json) {
    writeOut("Unable to marshal item\n");
    return;
  }
  printKeyValues(*json);
}

void printYaml(const support::Result<support::yaml::Node>& node, const std::string& what) {
  if (!node) {
    writeOut("Unable to marshal YAML for item '" + what + "'\n");
    return;
  }
  writeOut(support::yaml::Emit(*node));
}

}  // namespace

void Print(const support::Encodable* value, std::string_view format) {
  if (format == "yaml") {
    if (value == nullptr) {
      printYaml(support::yaml::Node::Null(), "<nil>");
      return;
    }
    auto node = value->EncodeYaml();
    // The error text is taken only when encoding failed; on success the name is not needed and
    // stays empty.
    printYaml(node, node ? std::string() : node.error().Text());
    return;
  }
  auto json = MarshalIndent(value, "", "\t");
  printJsonText(json, format, json ? std::string() : json.error().Text());
}

namespace {

// Writes out once it holds a piece's worth.
void writePiece(std::string& out) {
  // The size is tested between whole items or rows, so a piece can exceed kPieceBytes by the rest
  // of the last one.
  if (out.size() < kPieceBytes) return;
  writeOut(out);
  out.clear();
}

// Whether an item cannot be encoded in the format (JSON or YAML): the first
// such prints its line, as Print does for one value, and nothing else is written.
bool refusesAnItem(const ListResult& list, const std::string& format,
                   support::Err (support::Encodable::*check)() const) {
  for (const support::Encodable* item : list.Items()) {
    // Null items are written as null and so cannot refuse.
    if (item == nullptr) continue;
    if (support::Err e = (item->*check)()) {
      writeOut("Unable to marshal " + format + " for item '" + e->Text() + "'\n");
      return true;
    }
  }
  return false;
}

// The envelope's JSON as MarshalIndent gives it, "\t" as indent: each item
// indented two levels in.
void printListJson(const ListResult& list) {
  if (refusesAnItem(list, "JSON", &support::Encodable::CheckJson)) return;
  // The loop below would put a line break between the brackets, so the empty array has its own
  // text.
  if (list.Items().empty()) {
    writeOut("{\n\t\"items\": []\n}\n");
    return;
  }
  std::string out = "{\n\t\"items\": [";
  bool first = true;
  for (const support::Encodable* item : list.Items()) {
    // The separator comes before each item, so no comma follows the last one. It also indents the
    // item's first line, while the "\t\t" prefix given to Indent serves the lines after it.
    out += first ? "\n\t\t" : ",\n\t\t";
    first = false;
    if (item == nullptr) {
      out += "null";
    } else {
      // Checked above: only a value whose encoding changes between two calls fails here.
      auto text = item->EncodeJson();
      auto indented = text ? support::json::Indent(*text, "\t\t", "\t") : support::Result<std::string>(text.error());
      if (!indented) {
        // Part of the list may already be out, so the message starts on a new line.
        out += "\nUnable to marshal JSON for item '" + indented.error().Text() + "'\n";
        writeOut(out);
        return;
      }
      out += *indented;
    }
    writePiece(out);
  }
  out += "\n\t]\n}\n";
  writeOut(out);
}

void printListYaml(const ListResult& list) {
  if (refusesAnItem(list, "YAML", &support::Encodable::CheckYaml)) return;
  // Uses the same "items" key as EncodeYaml, but the text can be taken out piece by piece instead
  // of holding a tree of the whole list.
  support::yaml::SequenceWriter yaml("items");
  for (const support::Encodable* item : list.Items()) {
    if (item == nullptr) {
      yaml.Add(support::yaml::Node::Null());
    } else {
      auto node = item->EncodeYaml();
      if (!node) {  // checked above, as for JSON
        std::string out = yaml.Take();
        out += "\nUnable to marshal YAML for item '" + node.error().Text() + "'\n";
        writeOut(out);
        return;
      }
      yaml.Add(*node);
    }
    if (yaml.Pending() >= kPieceBytes) writeOut(yaml.Take());
  }
  // Must come after the last Add and before the final Take, which collects what is still pending.
  yaml.Finish();
  writeOut(yaml.Take());
}

}  // namespace

void Print(const ListResult& list, std::string_view format) {
  if (format == "json") {
    printListJson(list);
  } else if (format == "yaml") {
    printListYaml(list);
  } else {
    // Goes to the overload for a single value and so to the table, with keys such as items.0.name.
    Print(static_cast<const support::Encodable*>(&list), format);
  }
}

void Print(std::string_view message, std::string_view format) {
  if (format == "yaml") {
    printYaml(support::yaml::Node::Str(std::string(message)), std::string(message));
    return;
  }
  printJsonText(MarshalIndent(message, "", "\t"), format, std::string(message));
}

// Underscores become blanks. A dot survives only if each neighbour is a digit, a blank or the edge
// of the text: "api_version.v1.2" becomes "API VERSION V1.2", losing the dot after "version" and
// keeping the one between 1 and 2.
std::string FormatHeader(std::string_view header) {
  std::string s(header);
  auto numOrBlank = [](char c) { return c == ' ' || (c >= '0' && c <= '9'); };
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '_') {
      s[i] = ' ';
    } else if (s[i] == '.') {
      bool keep = (i == 0 || numOrBlank(s[i - 1])) && (i + 1 == s.size() || numOrBlank(s[i + 1]));
      if (!keep) s[i] = ' ';
    }
  }
  size_t b = s.find_first_not_of(' ');
  // A header of nothing but blanks, or an empty one, gives an empty title.
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(' ');
  return support::ToUpperAscii(s.substr(b, e - b + 1));
}

TableRows::TableRows(std::initializer_list<std::vector<std::string>> rows) {
  for (const auto& row : rows) Add(row);
}

TableRows::TableRows(const std::vector<std::vector<std::string>>& rows) {
  // Takes the first row's length as the estimate for all rows; rows of other lengths still work.
  Reserve(rows.size(), rows.empty() ? 0 : rows.front().size());
  for (const auto& row : rows) Add(row);
}

// All cells share one string, with the end offsets of cells and rows kept apart. Adding {"ab","c"}
// and then {"def"} gives text_ "abcdef", cellEnds_ 2, 3, 6, rowEnds_ 2, 3 and widths_ 3, 1. Cells
// are escaped here, so the widths match what PrintTable prints.
void TableRows::Add(const std::vector<std::string>& row) {
  if (widths_.size() < row.size()) widths_.resize(row.size(), 0);
  for (size_t c = 0; c < row.size(); ++c) {
    const size_t start = text_.size();
    text_ += shown(row[c]);
    cellEnds_.push_back(text_.size());
    widths_[c] = std::max(widths_[c], support::term::DisplayWidth(std::string_view(text_).substr(start)));
  }
  rowEnds_.push_back(cellEnds_.size());
}

void TableRows::Reserve(size_t rows, size_t cellsPerRow) {
  rowEnds_.reserve(rows);
  cellEnds_.reserve(rows * cellsPerRow);
}

// With the rows from the example in Add, Cell(1, 0) starts at cell 2 and yields bytes 3 to 6,
// "def"; Cell(1, 1) is past the row's end and yields an empty view. The row must exist, as it is
// not checked. The view points into text_, so a later Add can invalidate it.
std::string_view TableRows::Cell(size_t row, size_t column) const {
  const size_t first = row == 0 ? 0 : rowEnds_[row - 1];
  const size_t cell = first + column;
  if (cell >= rowEnds_[row]) return {};
  const size_t start = cell == 0 ? 0 : cellEnds_[cell - 1];
  return std::string_view(text_).substr(start, cellEnds_[cell] - start);
}

void PrintTable(const std::vector<std::string>& headers, const TableRows& rows) {
  if (rows.Empty()) {
    writeOut("No resources found\n");
    return;
  }
  // Rows may have more cells than there are headers, and the other way round; missing titles and
  // cells are padded as empty text.
  const size_t columns = std::max(headers.size(), rows.Columns());
  std::vector<std::string> titles(columns);
  std::vector<size_t> widths(columns, 0);
  for (size_t c = 0; c < columns; ++c) {
    if (c < headers.size()) titles[c] = FormatHeader(headers[c]);
    widths[c] = std::max(support::term::DisplayWidth(titles[c]), rows.Width(c));
  }

  std::string text;
  for (size_t c = 0; c < columns; ++c) {
    text += kBold;
    // Only the title is measured, so the escape sequences around it do not upset the alignment.
    pad(text, titles[c], widths[c]);
    text += kReset;
    text += c + 1 < columns ? " \t" : "  ";
  }
  text += '\n';
  for (size_t r = 0; r < rows.Size(); ++r) {
    for (size_t c = 0; c < columns; ++c) {
      pad(text, rows.Cell(r, c), widths[c]);
      text += '\t';
    }
    text += '\n';
    writePiece(text);
  }
  text += "No of items :  " + std::to_string(rows.Size()) + "\n";
  writeOut(text);
}

// Only the Outside kind is escaped. Own text goes out unchanged, control sequences included, so
// outside text must not be passed as Own.
void Piece::AppendTo(std::string& out) const {
  switch (kind_) {
    case Kind::Own:
      out += text_;
      return;
    case Kind::Outside:
      out += shown(text_);
      return;
    case Kind::Signed:
      out += std::to_string(signed_);
      return;
    case Kind::Unsigned:
      out += std::to_string(unsigned_);
      return;
  }
}

void PrintText(std::initializer_list<Piece> pieces) { writeOut(composed(pieces)); }

void PrintLine(std::initializer_list<Piece> pieces) {
  std::string line = composed(pieces);
  line += '\n';
  // The line end goes out in the same write as the text, so another thread's output cannot come
  // between them.
  writeOut(line);
}

bool ShownAsIs(std::string_view text) { return shown(text) == text; }

void PrintJson(const Outside& text) {
  std::string out;
  if (auto json = jsonShown(text.text_)) {
    out = std::move(*json);
  } else {
    // Text that is not JSON in UTF-8 is still printed, escaped like other outside text.
    out = shown(text.text_);
  }
  out += '\n';
  writeOut(out);
}

std::ostream& OwnTextStream() {
  // Declared before the stream that uses it, so it is destroyed after it.
  static SinkBuf buf;
  static std::ostream stream(&buf);
  return stream;
}

// Writes the text unescaped, so the caller answers for its control characters. ColorModeNone sets
// the shared colour to 0, which ColorErrMsg then returns too.
support::Result<size_t> PrintlnErrorAsIs(std::string_view text) {
  if (colorMode() == ColorModeNone) errColor = 0;
  std::string line = Colorize(errColor.load(), text);
  line += '\n';
  return writeResult(line);
}

support::Result<size_t> PrintlnError(std::string_view text) { return PrintlnErrorAsIs(shown(text)); }

support::Result<size_t> PrintfError(const char* format, ...) {
  if (colorMode() == ColorModeNone) errColor = 0;
  va_list args;
  va_start(args, format);
  std::string text = support::VFormat(format, args);
  va_end(args);
  // Escaping follows the formatting, so control characters that came in through the arguments are
  // covered. No line end is added, and one in the format is subject to shown as well.
  return writeResult(Colorize(errColor.load(), shown(text)));
}

namespace {

// The most of one answer that is read; a longer line ends the reading of
// standard input for the run.
constexpr size_t maxAnswerBytes = size_t{64} << 10;
// Once set, later prompts fail without reading; otherwise the rest of the overlong line would be
// taken for their answers. SetInputStream clears it.
std::atomic<bool> answersRefused{false};

std::string tooLongText() {
  return "The answer is longer than " + std::to_string(maxAnswerBytes) + " bytes; standard input is read no further";
}

// The text is meaningful only with Missing::No; the other two cases come back with an empty text.
struct Answer {
  enum class Missing { No, Ended, TooLong };
  std::string text;
  Missing missing = Missing::No;
};

// The prompt, then one line of standard input without its line end.
Answer ask(std::string_view prompt) {
  if (colorMode() == ColorModeNone) inputColor = 0;
  int color = inputColor.load();
  writeOut(Colorize(color, shown(prompt)));
  if (!StdinString.empty()) return {StdinString};
  if (answersRefused.load()) return {"", Answer::Missing::TooLong};

  bool colors = colorsAllowed();
  // The colour is left open so that what the user types appears in it; the reset after the loop
  // closes it however the reading ended.
  if (colors && color != 0) writeOut(escape(color));
  // Reads the buffer directly, so the stream's own state flags are neither consulted nor set.
  std::streambuf* input = in().rdbuf();
  Answer answer;
  bool read = false;
  for (;;) {
    const int c = input == nullptr ? std::char_traits<char>::eof() : input->sbumpc();
    if (c == std::char_traits<char>::eof()) break;
    read = true;
    if (c == '\n') break;
    // Tested before the append: a line of exactly 65536 bytes is accepted, and one more byte
    // before the line end refuses it. A trailing carriage return counts towards the limit.
    if (answer.text.size() == maxAnswerBytes) {
      answersRefused = true;
      answer.missing = Answer::Missing::TooLong;
      break;
    }
    answer.text += static_cast<char>(c);
  }
  if (colors) writeOut(kReset);
  if (answer.missing == Answer::Missing::TooLong) return {"", Answer::Missing::TooLong};
  // Ended means that not one character came. An empty line is a valid empty answer, and a last
  // line without a line end is accepted.
  if (!read) return {"", Answer::Missing::Ended};
  while (!answer.text.empty() && answer.text.back() == '\r') answer.text.pop_back();
  return answer;
}

}  // namespace

std::string GetStandardInput(std::string_view prompt) {
  Answer answer = ask(prompt);
  if (answer.missing == Answer::Missing::TooLong) {
    // Moves off the line on which the prompt still stands.
    writeOut("\n");
    (void)PrintlnError(tooLongText());
  }
  // Empty for an empty line, for ended input and for an overlong answer alike; AskYesNo does tell
  // these apart.
  return std::move(answer.text);
}

support::Result<bool> AskYesNo(std::string_view question) {
  Answer answer = ask(question);
  // Only an exact "y" is a yes: "Y", "yes" and an empty line all count as no.
  if (answer.missing == Answer::Missing::No) return answer.text == "y";
  writeOut("\n");
  if (answer.missing == Answer::Missing::TooLong) return support::Error(tooLongText());
  return support::Error("No answer given: standard input ended");
}

// Fills each closed descriptor from 0 to 2 with /dev/null, since a file opened later could
// otherwise take the number 1 and receive the output. Call it before other files are opened. The
// descriptor is read-only, so writing to it fails and is noticed rather than lost.
void HoldClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is fd: those below it are open by now.
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0 && null != fd) ::close(null);
  }
}

int OutputWriteError() { return writeFailure.load(); }

bool FinishOutput(bool quiet) {
  {
    std::lock_guard lock(writeMutex());
    // Text printed through stdio may still sit in its buffer, and only the flush shows whether it
    // can be written. Skipped when a stream stands in or a write has already failed.
    if (outStream == nullptr && writeFailure.load() == 0 && std::fflush(stdout) != 0) {
      writeFailure = errno != 0 ? errno : EIO;
    }
  }
  const int failure = writeFailure.load();
  if (failure == 0) return false;
  if (!quiet) {
    char line[256];
    const int n = std::snprintf(line, sizeof line, "write error: %s\n", std::strerror(failure));
    // snprintf returns the length the full line would have had, so the count is capped at the 255
    // characters that fit.
    if (n > 0) (void)support::WriteAll(STDERR_FILENO, std::string_view(line, std::min<size_t>(n, sizeof line - 1)));
  }
  return true;
}

void PrintOutOfMemory() noexcept {
  static constexpr std::string_view text = "out of memory";
  try {
    (void)PrintlnError(text);
  } catch (const std::bad_alloc&) {
    // Building the coloured line needs memory and may fail again; this fallback passes a literal
    // and builds no string.
    writeOut("out of memory\n");
  }
}

// The stream stays the caller's and must live until it is replaced; null goes back to descriptor
// 1. Forgetting the old failure lets writing resume, and the flags of OwnTextStream are cleared
// because a failed write leaves it refusing output.
void SetOutputStream(std::ostream* o) {
  {
    std::lock_guard lock(writeMutex());
    outStream = o;
    writeFailure = 0;
  }
  OwnTextStream().clear();
}

// Null goes back to std::cin. A new input also lifts the refusal left by an overlong answer.
void SetInputStream(std::istream* i) {
  inStream = i;
  answersRefused = false;
}

// Takes the place of the decision from the terminal, whether or not that was already made.
void SetProcessColors(bool enabled) { processColors = enabled ? 1 : 0; }

// Restores the two colour numbers only; the mode source and the setting of SetProcessColors stay.
void ResetColorsForTest() {
  errColor = ColorRed;
  inputColor = ColorBlue;
}

}  // namespace veskv2::utils
