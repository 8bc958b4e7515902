#pragma once
// The two pagers of the listings (cursor and offset), the list flags and
// their binding, and the table form of a listing.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/cli/cli.h"
#include "support/common/encodable.h"
#include "utils/output.h"

namespace veskv2::cmd {

using ListItem = std::shared_ptr<const support::Encodable>;
using ListItems = std::vector<ListItem>;

// Column headers and row function of the running listing; a command sets both
// before it starts a pager.
extern std::vector<std::string> Headers;
extern std::function<std::vector<std::string>(const support::Encodable& item)> TableTransformer;

// The list settings, set by BindListFlags.
extern int64_t MaxItems;                 // 0: no limit
extern std::optional<int32_t> PageSize;  // page size of offset paging
extern int64_t PageOffset;
extern std::optional<std::string> SortBy;  // none when no sort order was given
extern std::string PageToken;              // first page token: always empty

inline const std::string PageSizeFlagName = "page-size";
inline const std::string PageOffsetFlagName = "page-offset";
inline const std::string MaxItemsFlagName = "max-items";
inline const std::string SortByFlagName = "sort-by";

// One page of a listing. restError is the one-line REST error of the page
// (printed by the pager); error any other failure (returned unchanged).
struct ListPage {
  std::string nextPageToken;  // cursor pages: empty on the last page
  ListItems items;
  support::Err restError;
  support::Err error;
};
using CursorPageFunc = std::function<ListPage(const std::string& pageToken)>;
using OffsetPageFunc = std::function<ListPage(int64_t offset)>;

// Defines --page-offset and --page-size (only on the four commands that page
// by offset), --max-items and --sort-by on cmd.
void ListFlags(support::cli::Command& cmd, const std::string& defaultSort);

// Binds cmd's list flags to the configuration registry and sets MaxItems,
// PageSize, PageOffset and SortBy. Never fails.
void BindListFlags(support::cli::Command& cmd);

// The detail of the error a pager returns once it has printed a page's REST
// error itself; that error's text is empty.
struct RestErrorPrinted final : support::ErrorDetail {};

// The page tokens a listing has followed. A service that hands back one that
// came before would have the listing read the same pages for ever.
class PageTokens {
 public:
  // listing names it in the error ("listing", "project search").
  explicit PageTokens(std::string listing) : listing_(std::move(listing)) {}
  // Fails with "The <listing> returned the page token T a second time" for a
  // token that came before; an empty one (the end) always passes.
  support::Err Follow(const std::string& token);

 private:
  std::string listing_;
  std::set<std::string> seen_;
};

// Cursor pager: follows next-page tokens up to MaxItems and prints the table
// or the "items" envelope. A REST error is printed and fails the command with
// an empty error text (detail RestErrorPrinted); nothing is listed then. A
// token that came before fails the listing, with nothing listed. A negative
// MaxItems is refused before any page is asked for (by both pagers).
support::Err List(const CursorPageFunc& pageFunc);

// Offset pager: at most PageSize items from PageOffset; it ends at an empty
// page or once it holds more than PageSize items, so a service that never
// sends an empty page is asked at most PageSize + 1 times. A page size below 1
// is refused before any page is asked for. A REST error is printed, what was
// gathered is listed, and the command fails with an empty error text (detail
// RestErrorPrinted). Paging ends where the next offset would pass the largest
// integer.
support::Err ListPageOffset(const OffsetPageFunc& pageFunc);

// TableTransformer applied to each item, in order.
utils::TableRows TransformTable(const ListItems& items);

}  // namespace veskv2::cmd
