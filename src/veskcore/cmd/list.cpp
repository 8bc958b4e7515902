/*
 * Takes a listing from its flags to its printout. BindListFlags turns the flags that ListFlags
 * defined into shared settings and so has to run before a pager. List or ListPageOffset then calls
 * the page function repeatedly, gathers the items through appendCapped and hands them to
 * printListing at the end. Items are held in memory until paging stops; only a REST error is
 * printed earlier.
 */
#include "cmd/list.h"

#include <algorithm>
#include <limits>

#include "cmd/config_files.h"
#include "cmd/root.h"
#include "support/registry/registry.h"
#include "utils/output.h"

namespace veskv2::cmd {

std::vector<std::string> Headers;
std::function<std::vector<std::string>(const support::Encodable& item)> TableTransformer;
int64_t MaxItems = 0;
std::optional<int32_t> PageSize;
int64_t PageOffset = 0;
std::optional<std::string> SortBy;
std::string PageToken;

namespace {

constexpr int64_t maxPageSize = 1000;

// Compared with the full command path in ListFlags, so a renamed or moved command loses its paging
// flags unless its entry here changes too.
const std::vector<std::string> offsetPagedCommands = {
    AppName + " projectsamples listdata",
    AppName + " projectdata list",
    AppName + " projects list",
    AppName + " projectanalyses list",
};

bool limitReached(size_t held) { return MaxItems != 0 && static_cast<int64_t>(held) >= MaxItems; }

// Appends the page's items, no more than MaxItems in all when it is set.
void appendCapped(ListItems& all, ListItems& page) {
  size_t take = page.size();
  if (MaxItems > 0) {
    // With MaxItems 5 and 3 items held, 2 are missing, so a page of 4 gives up only its first 2.
    // The lower bound of 0 keeps the difference from wrapping when it is made unsigned.
    auto missing = static_cast<size_t>(std::max<int64_t>(0, MaxItems - static_cast<int64_t>(all.size())));
    take = std::min(take, missing);
  }
  all.insert(all.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.begin() + take));
}

// The error of a pager that has printed a page's REST error.
support::Error restErrorPrinted() { return support::Error("", std::make_shared<const RestErrorPrinted>()); }

// A negative limit would end every listing before its first page.
support::Err checkMaxItems() {
  if (MaxItems >= 0) return std::nullopt;
  return support::Error("Max-items must be 0 (no limit) or more, got " + std::to_string(MaxItems));
}

void printListing(const ListItems& items) {
  if (OutputFormat == "table") {
    utils::PrintTable(Headers, TransformTable(items));
    return;
  }
  utils::ListResult result;
  for (const auto& item : items) result.Add(item);
  utils::Print(result, OutputFormat);
}

}  // namespace

void ListFlags(support::cli::Command& cmd, const std::string& defaultSort) {
  auto& flags = cmd.Flags();
  // The lookup happens once, here, so cmd must already report its final path when this is called.
  std::string path = cmd.CommandPath();
  if (std::find(offsetPagedCommands.begin(), offsetPagedCommands.end(), path) != offsetPagedCommands.end()) {
    flags.Int(PageOffsetFlagName, "", 0,
              "Page offset, only used in combination with sort-by. Offset-based pagination has a result limit of "
              "200K rows and does not guarantee unique results across pages");
    flags.Int32(PageSizeFlagName, "", 1000,
                "Page size, only used in combination with sort-by. The amount of rows to return. Use in "
                "combination with the offset or cursor parameter to get subsequent results. Default and max "
                "value of pagesize=1000");
  }
  flags.Int(MaxItemsFlagName, "", 0, "maximum number of items to return, the limit and default is 1000");
  flags.String(SortByFlagName, "", defaultSort, "specifies the order to list items");
}

void BindListFlags(support::cli::Command& cmd) {
  auto& config = GlobalConfig();
  for (const std::string* name : {&PageSizeFlagName, &MaxItemsFlagName, &SortByFlagName, &PageOffsetFlagName}) {
    // A command that lacks one of these flags is skipped, yet the settings below are still read
    // from the registry for it.
    if (support::cli::Flag* flag = cmd.Flags().Lookup(*name)) bindFlag(config, *name, *flag);
  }
  MaxItems = config.GetInt(MaxItemsFlagName);
  // Clamped before the narrowing cast: 5000000000 becomes 2147483647 instead of some unrelated
  // 32-bit value.
  int64_t pageSize = std::clamp<int64_t>(config.GetInt(PageSizeFlagName), std::numeric_limits<int32_t>::min(),
                                         std::numeric_limits<int32_t>::max());
  PageSize = static_cast<int32_t>(pageSize);
  PageOffset = config.GetInt(PageOffsetFlagName);
  // With max-items 20 and page-size 1000, PageSize becomes 20. A page size of 0 or less is left
  // alone, so that ListPageOffset can still refuse it.
  if (*PageSize > 0 && MaxItems != 0 && MaxItems < *PageSize) PageSize = static_cast<int32_t>(MaxItems);
  std::string sort = config.GetString(SortByFlagName);
  // An empty sort order leaves SortBy untouched.
  if (!sort.empty()) SortBy = sort;
}

utils::TableRows TransformTable(const ListItems& items) {
  utils::TableRows rows;
  rows.Reserve(items.size(), Headers.size());
  for (const auto& item : items) {
    // A null item, or an unset TableTransformer, yields no row, so the table can be shorter than
    // the listing.
    if (TableTransformer && item) rows.Add(TableTransformer(*item));
  }
  return rows;
}

support::Err PageTokens::Follow(const std::string& token) {
  // The empty token is tested first and so never enters the set. For the tokens a, b, a the third
  // insertion reports a duplicate and the listing fails.
  if (token.empty() || seen_.insert(token).second) return std::nullopt;
  return support::Error("The " + listing_ + " returned the page token " + token + " a second time");
}

support::Err List(const CursorPageFunc& pageFunc) {
  if (support::Err e = checkMaxItems()) return e;
  ListItems items;
  std::string token = PageToken;
  PageTokens tokens("listing");
  bool more = true;
  while (more && !limitReached(items.size())) {
    // Checked before the fetch, so a repeated token costs no further request. The first token is
    // normally empty and passes.
    if (support::Err e = tokens.Follow(token)) return e;
    ListPage page = pageFunc(token);
    if (page.restError) {
      utils::PrintlnError(page.restError->Text());
      return restErrorPrinted();
    }
    if (page.error) return page.error;
    appendCapped(items, page.items);
    token = std::move(page.nextPageToken);
    // Only the token tells whether more follows: an empty page that names a next token does not
    // end the listing.
    more = !token.empty();
  }
  printListing(items);
  return std::nullopt;
}

support::Err ListPageOffset(const OffsetPageFunc& pageFunc) {
  if (support::Err e = checkMaxItems()) return e;
  ListItems items;
  const int64_t pageSize = PageSize.value_or(static_cast<int32_t>(maxPageSize));
  // No page could ever be listed: every listing would end "No resources found".
  if (pageSize < 1) {
    return support::Error("Page-size must be at least 1 when used in combination with the flag sort-by, got " +
                          std::to_string(pageSize));
  }
  // PageSize may exceed 1000, but the offset advances by at most 1000: a page size of 5000 asks at
  // 0, 1000, 2000 and so on.
  const int64_t step = std::min(pageSize, maxPageSize);
  int64_t offset = PageOffset;
  bool more = true;
  support::Err failed;
  while (more && !limitReached(items.size())) {
    ListPage page = pageFunc(offset);
    if (page.restError) {
      utils::PrintlnError(page.restError->Text());
      failed = restErrorPrinted();
      // Leaves the loop instead of returning, so the items gathered so far are still printed; any
      // other error, below, discards them.
      break;
    }
    if (page.error) return page.error;
    size_t before = items.size();
    appendCapped(items, page.items);
    // A page that adds nothing ends the paging; a merely short page does not.
    more = items.size() > before;
    // With a page size of 1000, a full first page is not yet more than the limit, so offset 1000
    // is asked for as well. Anything that page adds is cut off again here and the paging stops.
    if (static_cast<int64_t>(items.size()) > pageSize) {
      items.resize(static_cast<size_t>(pageSize));
      more = false;
    }
    if (offset > std::numeric_limits<int64_t>::max() - step) break;  // no offset beyond the largest
    offset += step;
  }
  printListing(items);
  return failed;
}

}  // namespace veskv2::cmd
