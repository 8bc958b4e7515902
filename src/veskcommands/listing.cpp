/*
 * Chooses between the offset and cursor pagers by looking at which flags were given, and refuses a
 * bad combination before either pager starts.
 */
#include "veskcommands/listing.h"

namespace veskv2::cmd::vesk {
namespace {

bool given(const support::cli::Command& cmd, const std::string& name) {
  const support::cli::Flag* flag = cmd.Flags().Lookup(name);
  // An unregistered flag counts as not given, and so does one that merely holds its default value.
  return flag != nullptr && flag->Changed();
}

}  // namespace

support::Err listByOffsetOrCursor(const support::cli::Command& cmd, const OffsetPageFunc& offsetFunc,
                                  const CursorPageFunc& cursorFunc) {
  const bool sorted = given(cmd, SortByFlagName);
  if ((given(cmd, PageOffsetFlagName) || given(cmd, PageSizeFlagName)) && !sorted) {
    return support::Error("Page-offset and page-size can only be used in combination with the flag sort-by");
  }
  if (sorted) return ListPageOffset(offsetFunc);
  return List(cursorFunc);
}

}  // namespace veskv2::cmd::vesk
