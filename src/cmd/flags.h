#pragma once
// Flags whose value lives in the flag itself, for options that several
// commands define with their own defaults (--project-id, the list flags).
#include <cstdint>
#include <string_view>

#include "support/cli/cli.h"

namespace veskv2::cmd {

support::cli::Flag& ownedStringFlag(support::cli::FlagSet& flags, std::string_view name,
                                    std::string_view defaultValue, std::string_view usage);
support::cli::Flag& ownedIntFlag(support::cli::FlagSet& flags, std::string_view name, int64_t defaultValue,
                                 std::string_view usage);
support::cli::Flag& ownedInt32Flag(support::cli::FlagSet& flags, std::string_view name, int32_t defaultValue,
                                   std::string_view usage);

}  // namespace veskv2::cmd
