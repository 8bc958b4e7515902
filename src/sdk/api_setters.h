#pragma once
// Setter sets shared by several request builders. A builder derives from the
// sets its row offers; each setter stores its value under its query key or
// header name and returns the updated copy.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/model_time.h"
#include "sdk/operation.h"

namespace veskv2::sdk {

struct SetterAccess {
  template <class B>
  static B Query(const B& b, std::string_view key, QueryValue v) {
    return b.withQueryKey(key, std::move(v));
  }
  template <class B>
  static B Header(const B& b, std::string_view name, std::string v) {
    return b.withHeaderName(name, std::move(v));
  }
};

namespace setters {
// The builder Self that a setter set m belongs to, with one value changed.
template <class Self, class Set>
Self query(const Set* m, std::string_view key, QueryValue v) {
  return SetterAccess::Query(static_cast<const Self&>(*m), key, std::move(v));
}
template <class Self, class Set>
Self time(const Set* m, std::string_view key, const Time& t) {
  return query<Self>(m, key, parameterToString(t));
}
template <class Self, class Set>
Self header(const Set* m, std::string_view name, std::string v) {
  return SetterAccess::Header(static_cast<const Self&>(*m), name, std::move(v));
}
}  // namespace setters

// "pageOffset", "pageToken" and "pageSize", all text ("1000").
template <class Self>
class PageSetters {
 public:
  Self PageOffset(std::string v) const { return setters::query<Self>(this, "pageOffset", std::move(v)); }
  Self PageToken(std::string v) const { return setters::query<Self>(this, "pageToken", std::move(v)); }
  Self PageSize(std::string v) const { return setters::query<Self>(this, "pageSize", std::move(v)); }
};

// The page setters and "sort".
template <class Self>
class PagingSetters : public PageSetters<Self> {
 public:
  Self Sort(std::string v) const { return setters::query<Self>(this, "sort", std::move(v)); }
};

// The filters that every data listing offers (the items of a project, of a
// folder, of a sample, and the data eligible for linking).
template <class Self>
class DataFilterSetters {
 public:
  using Texts = std::vector<std::string>;
  Self FullText(std::string v) const { return setters::query<Self>(this, "fullText", std::move(v)); }
  Self Id(Texts v) const { return setters::query<Self>(this, "id", std::move(v)); }
  Self Filename(Texts v) const { return setters::query<Self>(this, "filename", std::move(v)); }
  Self FilenameMatchMode(std::string v) const { return setters::query<Self>(this, "filenameMatchMode", std::move(v)); }
  Self Status(Texts v) const { return setters::query<Self>(this, "status", std::move(v)); }
  Self FormatId(Texts v) const { return setters::query<Self>(this, "formatId", std::move(v)); }
  Self FormatCode(Texts v) const { return setters::query<Self>(this, "formatCode", std::move(v)); }
  Self Type_(std::string v) const { return setters::query<Self>(this, "type", std::move(v)); }
  Self CreationDateAfter(const Time& t) const { return setters::time<Self>(this, "creationDateAfter", t); }
  Self CreationDateBefore(const Time& t) const { return setters::time<Self>(this, "creationDateBefore", t); }
  Self StatusDateAfter(const Time& t) const { return setters::time<Self>(this, "statusDateAfter", t); }
  Self StatusDateBefore(const Time& t) const { return setters::time<Self>(this, "statusDateBefore", t); }
  Self UserTag(Texts v) const { return setters::query<Self>(this, "userTag", std::move(v)); }
  Self UserTagMatchMode(std::string v) const { return setters::query<Self>(this, "userTagMatchMode", std::move(v)); }
  Self RunInputTag(Texts v) const { return setters::query<Self>(this, "runInputTag", std::move(v)); }
  Self RunInputTagMatchMode(std::string v) const {
    return setters::query<Self>(this, "runInputTagMatchMode", std::move(v));
  }
  Self RunOutputTag(Texts v) const { return setters::query<Self>(this, "runOutputTag", std::move(v)); }
  Self RunOutputTagMatchMode(std::string v) const {
    return setters::query<Self>(this, "runOutputTagMatchMode", std::move(v));
  }
  Self ConnectorTag(Texts v) const { return setters::query<Self>(this, "connectorTag", std::move(v)); }
  Self ConnectorTagMatchMode(std::string v) const {
    return setters::query<Self>(this, "connectorTagMatchMode", std::move(v));
  }
  Self TechnicalTag(Texts v) const { return setters::query<Self>(this, "technicalTag", std::move(v)); }
  Self TechnicalTagMatchMode(std::string v) const {
    return setters::query<Self>(this, "technicalTagMatchMode", std::move(v));
  }
  Self NotInRun(bool v) const { return setters::query<Self>(this, "notInRun", v); }
  Self InstrumentRunId(Texts v) const { return setters::query<Self>(this, "instrumentRunId", std::move(v)); }
};

// The path filters of the project-wide data listings.
template <class Self>
class DataPathFilterSetters {
 public:
  Self FilePath(std::vector<std::string> v) const { return setters::query<Self>(this, "filePath", std::move(v)); }
  Self FilePathMatchMode(std::string v) const { return setters::query<Self>(this, "filePathMatchMode", std::move(v)); }
  Self ParentFolderId(std::vector<std::string> v) const {
    return setters::query<Self>(this, "parentFolderId", std::move(v));
  }
  Self ParentFolderPath(std::string v) const { return setters::query<Self>(this, "parentFolderPath", std::move(v)); }
};

template <class Self>
class NotLinkedToSampleSetter {
 public:
  Self NotLinkedToSample(bool v) const { return setters::query<Self>(this, "notLinkedToSample", v); }
};

// "Idempotency-Key", sent as set (the empty text included).
template <class Self>
class IdempotencyKeySetter {
 public:
  Self IdempotencyKey(std::string v) const { return setters::header<Self>(this, "Idempotency-Key", std::move(v)); }
};

// "If-Match", sent as set (the empty text included).
template <class Self>
class IfMatchSetter {
 public:
  Self IfMatch(std::string v) const { return setters::header<Self>(this, "If-Match", std::move(v)); }
};

}  // namespace veskv2::sdk
