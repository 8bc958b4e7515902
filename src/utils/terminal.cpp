/*
 * Reads colour settings from the environment and standard output, and measures text by its UTF-8
 * bytes.
 */
#include "utils/terminal.h"

#include <unistd.h>

#include <cstdlib>

namespace veskv2::utils::terminal {

bool ColorsDisabled() {
  const char* noColor = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  // An empty NO_COLOR counts as unset.
  return (noColor != nullptr && *noColor != '\0') || (term != nullptr && std::string_view(term) == "dumb") ||
         isatty(STDOUT_FILENO) == 0;
}

size_t DisplayWidth(std::string_view text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Skips UTF-8 continuation bytes (10xxxxxx): "é", bytes C3 A9, adds 1.
    if ((c & 0xC0) != 0x80) ++width;
  }
  return width;
}

}  // namespace veskv2::utils::terminal
