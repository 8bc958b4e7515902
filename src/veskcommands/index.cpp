/*
 * Builds the group and command tables by including commands.def three times, each time with other
 * macro definitions: first for the group pointers, then for the rows of each table. Both tables
 * are constant arrays, so the returned spans stay valid throughout the program.
 */
#include "veskcommands/index.h"

#include "veskcommands/tree.h"

namespace veskv2::cmd::vesk {

// These pointers start as null and must be defined before groupRows, whose rows hold their
// addresses.
#define VESK_GROUP(object, name, shortText, longText) support::cli::Command* object = nullptr;
#include "veskcommands/commands.def"

namespace {

constexpr GroupRow groupRows[] = {
#define VESK_GROUP(object, name, shortText, longText) {name, shortText, longText, &object},
#include "veskcommands/commands.def"
};

constexpr IndexRow commandRows[] = {
#define VESK_HOLDER(...) {__VA_ARGS__},
#define VESK_COMMAND(defineFn, ...) {__VA_ARGS__, .define = defineFn},
#include "veskcommands/commands.def"
};

}  // namespace

std::span<const IndexRow> Index() { return commandRows; }
std::span<const GroupRow> Groups() { return groupRows; }

}  // namespace veskv2::cmd::vesk
