#pragma once
// The query keys of the data listings, in the one order that every listing's
// builder holds them; each listing takes the subset marked with its set.
#include <array>
#include <cstddef>

#include "sdk/operation.h"

namespace veskv2::sdk::dataquery {

enum Listing : unsigned {
  kList = 1,      // the items of a project
  kEligible = 2,  // the data eligible for linking into a project
  kChildren = 4,  // the children of a folder
  kSample = 8,    // the data linked to a sample
};

struct Entry {
  QueryParam param;
  unsigned listings;
};

inline constexpr unsigned kAll = kList | kEligible | kChildren | kSample;
inline constexpr unsigned kProjectWide = kList | kEligible | kSample;

inline constexpr Entry kEntries[] = {
    {{"fullText", QueryKind::String}, kAll},
    {{"id", QueryKind::List}, kAll},
    {{"filename", QueryKind::List}, kAll},
    {{"filenameMatchMode", QueryKind::String}, kAll},
    {{"filePath", QueryKind::List}, kProjectWide},
    {{"filePathMatchMode", QueryKind::String}, kProjectWide},
    {{"status", QueryKind::List}, kAll},
    {{"formatId", QueryKind::List}, kAll},
    {{"formatCode", QueryKind::List}, kAll},
    {{"type", QueryKind::String}, kAll},
    {{"nonIndexedFolders", QueryKind::Bool}, kList},
    {{"parentFolderId", QueryKind::List}, kProjectWide},
    {{"parentFolderPath", QueryKind::String}, kProjectWide},
    {{"creationDateAfter", QueryKind::Time}, kAll},
    {{"creationDateBefore", QueryKind::Time}, kAll},
    {{"statusDateAfter", QueryKind::Time}, kAll},
    {{"statusDateBefore", QueryKind::Time}, kAll},
    {{"userTag", QueryKind::List}, kAll},
    {{"userTagMatchMode", QueryKind::String}, kAll},
    {{"runInputTag", QueryKind::List}, kAll},
    {{"runInputTagMatchMode", QueryKind::String}, kAll},
    {{"runOutputTag", QueryKind::List}, kAll},
    {{"runOutputTagMatchMode", QueryKind::String}, kAll},
    {{"connectorTag", QueryKind::List}, kAll},
    {{"connectorTagMatchMode", QueryKind::String}, kAll},
    {{"technicalTag", QueryKind::List}, kAll},
    {{"technicalTagMatchMode", QueryKind::String}, kAll},
    {{"notInRun", QueryKind::Bool}, kAll},
    {{"notLinkedToSample", QueryKind::Bool}, kList | kEligible | kChildren},
    {{"instrumentRunId", QueryKind::List}, kAll},
    {{"owningProjectId", QueryKind::List}, kList},
    {{"pageOffset", QueryKind::String}, kAll},
    {{"pageToken", QueryKind::String}, kAll},
    {{"pageSize", QueryKind::String}, kAll},
    {{"sort", QueryKind::String}, kProjectWide},
};

constexpr size_t Count(unsigned listing) {
  size_t n = 0;
  for (const Entry& e : kEntries) n += (e.listings & listing) != 0 ? 1 : 0;
  return n;
}

// The query row of one listing.
template <unsigned L>
constexpr std::array<QueryParam, Count(L)> Select() {
  std::array<QueryParam, Count(L)> out{};
  size_t i = 0;
  for (const Entry& e : kEntries) {
    if ((e.listings & L) != 0) out[i++] = e.param;
  }
  return out;
}

}  // namespace veskv2::sdk::dataquery
