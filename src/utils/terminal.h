#pragma once
// The terminal facts the output formatter needs.
#include <cstddef>
#include <string_view>

namespace veskv2::utils::terminal {

// True when colours are off for the whole process (NO_COLOR, TERM=dumb, or
// standard output is no terminal).
bool ColorsDisabled();

// Columns the text takes on a terminal.
size_t DisplayWidth(std::string_view text);

}  // namespace veskv2::utils::terminal
