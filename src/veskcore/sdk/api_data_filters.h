#pragma once
// The query table of the project-data listings. Each listing takes this
// table, in this order, less the keys it does not offer.
#include <array>
#include <cstddef>
#include <string_view>

#include "sdk/operation.h"

namespace veskv2::sdk {

inline constexpr QueryParam kDataListingQuery[] = {
    {"fullText", QueryKind::String},
    {"id", QueryKind::List},
    {"filename", QueryKind::List},
    {"filenameMatchMode", QueryKind::String},
    {"filePath", QueryKind::List},
    {"filePathMatchMode", QueryKind::String},
    {"status", QueryKind::List},
    {"formatId", QueryKind::List},
    {"formatCode", QueryKind::List},
    {"type", QueryKind::String},
    {"nonIndexedFolders", QueryKind::Bool},
    {"parentFolderId", QueryKind::List},
    {"parentFolderPath", QueryKind::String},
    {"creationDateAfter", QueryKind::Time},
    {"creationDateBefore", QueryKind::Time},
    {"statusDateAfter", QueryKind::Time},
    {"statusDateBefore", QueryKind::Time},
    {"userTag", QueryKind::List},
    {"userTagMatchMode", QueryKind::String},
    {"runInputTag", QueryKind::List},
    {"runInputTagMatchMode", QueryKind::String},
    {"runOutputTag", QueryKind::List},
    {"runOutputTagMatchMode", QueryKind::String},
    {"connectorTag", QueryKind::List},
    {"connectorTagMatchMode", QueryKind::String},
    {"technicalTag", QueryKind::List},
    {"technicalTagMatchMode", QueryKind::String},
    {"notInRun", QueryKind::Bool},
    {"notLinkedToSample", QueryKind::Bool},
    {"instrumentRunId", QueryKind::List},
    {"owningProjectId", QueryKind::List},
    {"pageOffset", QueryKind::String},
    {"pageToken", QueryKind::String},
    {"pageSize", QueryKind::String},
    {"sort", QueryKind::String},
};

// The table less the given keys (each of which must be in it), order kept.
template <size_t N, size_t M>
consteval std::array<QueryParam, N - M> DataListingQueryWithout(const std::string_view (&drop)[M]) {
  std::array<QueryParam, N - M> out{};
  size_t n = 0;
  for (const QueryParam& q : kDataListingQuery) {
    bool dropped = false;
    for (std::string_view d : drop) dropped = dropped || d == q.key;
    if (!dropped) out[n++] = q;
  }
  // Fails to compile when a key to drop is not in the table.
  if (n != N - M) throw "unknown key";
  return out;
}

template <size_t M>
consteval auto DataListingQueryWithout(const std::string_view (&drop)[M]) {
  return DataListingQueryWithout<std::size(kDataListingQuery), M>(drop);
}

}  // namespace veskv2::sdk
