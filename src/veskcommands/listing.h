#pragma once
// What the listing commands share: the one-line error of a failed operation,
// the items of a reply handed to the pagers without copying them, the query
// of an offset page, and the start of a listing.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cmd/group.h"
#include "cmd/list.h"
#include "sdk/operation.h"
#include "utils/api_error.h"

namespace veskv2::cmd::vesk {

// HandleApiErr's text for a call: none when it succeeded.
template <class T>
support::Err apiErr(const sdk::ApiResult<T>& r) {
  return utils::HandleApiErr(r.response.get(), r.err);
}

// The record of a call, or HandleApiErr's text.
template <class T>
support::Result<T> recordOf(sdk::ApiResult<T> r) {
  if (support::Err e = apiErr(r)) return std::move(*e);
  return std::move(r.record);
}

// Prints the record of a lookup in the session's output format, or returns its error.
template <class T>
support::Err printRecord(const support::Result<T>& record) {
  if (!record) return record.error();
  Output(&*record);
  return std::nullopt;
}

// The listed item itself.
struct WholeItem {
  template <class T>
  const T& operator()(const T& item) const {
    return item;
  }
};

// The items of a list record as pager items (pick names the part of each item
// that is listed); they share the record, which is kept alive as long as any
// of them.
template <class ListRecord, class Pick = WholeItem>
ListItems shareItems(ListRecord&& list, Pick pick = {}) {
  auto owner = std::make_shared<const std::decay_t<ListRecord>>(std::forward<ListRecord>(list));
  ListItems items;
  items.reserve(owner->GetItems().size());
  for (const auto& item : owner->GetItems()) items.emplace_back(owner, &pick(item));
  return items;
}

// The page of a paged list reply: its items (as shareItems picks them) and
// next-page token (an absent or null token ends the listing), or
// HandleApiErr's text as the page's REST error.
template <class ListRecord, class Pick = WholeItem>
ListPage pageOf(sdk::ApiResult<ListRecord> reply, Pick pick = {}) {
  ListPage page;
  if (support::Err e = apiErr(reply)) {
    page.restError = std::move(e);
    return page;
  }
  if (const std::string* next = reply.record.GetNextPageTokenOk().first) page.nextPageToken = *next;
  page.items = shareItems(std::move(reply.record), pick);
  return page;
}

// A page holding every item of a reply, or the call's error; no next token.
template <class ListRecord>
ListPage wholePage(support::Result<ListRecord> list) {
  ListPage page;
  if (!list) {
    page.restError = list.error();
    return page;
  }
  page.items = shareItems(std::move(*list));
  return page;
}

// The query of an offset page: sort by SortBy when it is set and not empty,
// the offset (-1 as 0), and PageSize up to 1000 (none when it is 0).
template <class Request>
Request offsetPaged(Request request, int64_t offset) {
  if (SortBy && !SortBy->empty()) request = request.Sort(*SortBy);
  request = request.PageOffset(std::to_string(offset == -1 ? 0 : offset));
  if (PageSize && *PageSize != 0) request = request.PageSize(std::to_string(std::min<int64_t>(*PageSize, 1000)));
  return request;
}

// The pager of a listing with the four list flags: the offset pager when
// --sort-by was given on the command line, else the cursor pager. Fails before
// any page when --page-offset or --page-size was given without --sort-by.
support::Err listByOffsetOrCursor(const support::cli::Command& cmd, const OffsetPageFunc& offsetFunc,
                                  const CursorPageFunc& cursorFunc);

// Sets the headers and the row function of the listing, then runs the cursor
// pager with pageFunc.
template <class Item>
support::Err runListing(std::vector<std::string> headers, std::function<std::vector<std::string>(const Item&)> row,
                        const CursorPageFunc& pageFunc) {
  Headers = std::move(headers);
  TableTransformer = [row = std::move(row)](const support::Encodable& item) {
    return row(static_cast<const Item&>(item));
  };
  return List(pageFunc);
}

}  // namespace veskv2::cmd::vesk
