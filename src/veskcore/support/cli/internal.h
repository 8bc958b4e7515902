#pragma once
// Helpers shared by the files of this folder.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/common/error.h"

namespace support::cli {

class Command;
class Flag;

// Printable in the sense of the quoting rules (letters, marks, numbers,
// punctuation, symbols and the ASCII space).
bool IsPrintable(char32_t r);

// Integer parsing with base prefixes (0x, 0o, 0b, leading 0) and digit
// underscores; errors read "strconv.ParseInt: parsing "x": invalid syntax"
// or "... value out of range".
Result<std::int64_t> ParseInt(std::string_view text, int bitSize);
// 1 t T TRUE true True / 0 f F FALSE false False.
Result<bool> ParseBool(std::string_view text);

// Edit distance of the lower-cased texts.
int Levenshtein(std::string_view a, std::string_view b);

// The flag table of a help page ("  -k, --name type   usage (default x)").
std::string FlagUsages(const std::vector<Flag*>& flags);

// The framework's own commands, added to a root that has subcommands.
void AddDefaultCommands(Command& root);

}  // namespace support::cli
