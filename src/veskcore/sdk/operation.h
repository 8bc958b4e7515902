#pragma once
// REST operations as data. Each operation is one row (method, path template,
// query keys and kinds, header parameters, body, media types); one Execute
// sequence turns a row and a builder's values into a request, sends it and
// decodes the reply. The request builders and services are thin wrappers.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "sdk/client.h"
#include "sdk/configuration.h"
#include "support/common/error.h"
#include "support/http/http.h"

namespace veskv2::sdk {

class Time;

enum class QueryKind { String, Bool, Time, List };

struct QueryParam {
  std::string_view key;
  QueryKind kind;
};

enum class BodyKind { None, Optional, Required };

struct Operation {
  std::string_view service;  // "ProjectApiService"
  std::string_view name;     // "GetProjects"
  std::string_view method;
  std::string_view path;                           // below the base URL: "/api/projects/{projectId}"
  std::span<const QueryParam> query = {};          // in the builder's order
  std::span<const std::string_view> headers = {};  // header parameters: "Idempotency-Key", "If-Match"
  BodyKind body = BodyKind::None;
  std::string_view bodyField = {};  // the builder's body field: "createProject"
  std::span<const std::string_view> contentTypes = {};
  std::span<const std::string_view> accepts = {};
  bool apiKeyFromContext = true;  // step "API key from the context"
  DefaultHeaders defaults = DefaultHeaders::All;

  // "ProjectApiService.GetProjects", the key of the server lookup.
  std::string Key() const;
};

// The media-type lists of the service.
inline constexpr std::string_view kAcceptV3[] = {"application/problem+json", "application/vnd.quorvane.v3+json"};
inline constexpr std::string_view kAcceptV4V3[] = {"application/problem+json", "application/vnd.quorvane.v4+json",
                                                   "application/vnd.quorvane.v3+json"};
inline constexpr std::string_view kAcceptV4[] = {"application/problem+json", "application/vnd.quorvane.v4+json"};
// Request media types; a list holding "application/json" sends that.
inline constexpr std::string_view kContentJsonV3[] = {"application/vnd.quorvane.v3+json", "application/json"};
inline constexpr std::string_view kContentV4V3Json[] = {"application/vnd.quorvane.v4+json",
                                                        "application/vnd.quorvane.v3+json", "application/json"};
inline constexpr std::string_view kContentV4V3[] = {"application/vnd.quorvane.v4+json",
                                                    "application/vnd.quorvane.v3+json"};
inline constexpr std::string_view kContentV4[] = {"application/vnd.quorvane.v4+json"};
inline constexpr std::string_view kContentV3[] = {"application/vnd.quorvane.v3+json"};

// A query value as set on a builder; a time is held as its query text.
using QueryValue = std::variant<std::string, bool, std::vector<std::string>>;

// The values of one call, indexed as the operation row lists them.
struct CallValues {
  std::vector<std::string> path;                    // in the order of the template's placeholders
  std::vector<std::optional<QueryValue>> query;     // one per Operation::query
  std::vector<std::optional<std::string>> headers;  // one per Operation::headers
  std::shared_ptr<const Model> body;                // absent when null
};

// What every operation returns besides its record.
struct ApiResponse {
  std::shared_ptr<const support::http::Response> response;  // absent when no reply arrived
  support::Err err;
};

template <class T>
struct ApiResult {
  T record{};  // the zero record unless decoding ran
  std::shared_ptr<const support::http::Response> response;
  support::Err err;
};

// Runs the common sequence. With result set and a reply below 300, the body
// is decoded into it.
ApiResponse ExecuteOperation(const APIClient& client, const Operation& op, const Context* ctx, const CallValues& values,
                             Model* result);

template <class T>
ApiResult<T> ExecuteFor(const APIClient& client, const Operation& op, const Context* ctx, const CallValues& values) {
  ApiResult<T> out;
  ApiResponse r = ExecuteOperation(client, op, ctx, values, &out.record);
  out.response = std::move(r.response);
  out.err = std::move(r.err);
  return out;
}

// The text of a date-time query value: RFC 3339 with whole seconds, in the
// time's own offset ("Z" for UTC).
std::string parameterToString(const Time& t);
inline std::string parameterToString(bool b) { return b ? "true" : "false"; }
inline const std::string& parameterToString(const std::string& s) { return s; }

// The error of a builder's Execute when the builder has no service.
inline support::Error noService() { return support::Error("the request has no service to run it"); }

// A plain error with the given text.
inline support::Error reportError(std::string text) { return support::Error(std::move(text)); }

// The shared part of every request builder: the context, the service and the
// values. Setters return an updated copy and leave the builder as it was.
// A builder's default constructor gives one without context or service, for
// a direct call of the service's Execute method.
template <class Self, class Service>
class RequestBuilder {
 public:
  std::shared_ptr<const Context> ctx;
  const Service* ApiService = nullptr;

  const CallValues& Values() const { return values_; }

 protected:
  RequestBuilder(std::shared_ptr<const Context> c, const Service* service, const Operation& op,
                 std::vector<std::string> path)
      : ctx(std::move(c)), ApiService(service), op_(&op) {
    values_.path = std::move(path);
    values_.query.resize(op.query.size());
    values_.headers.resize(op.headers.size());
  }
  Self withQuery(size_t index, QueryValue value) const {
    Self copy = static_cast<const Self&>(*this);
    static_cast<RequestBuilder&>(copy).values_.query[index] = std::move(value);
    return copy;
  }
  // Sets the query value of the operation's parameter named key.
  Self withQueryKey(std::string_view key, QueryValue value) const {
    for (size_t i = 0; i < op_->query.size(); ++i) {
      if (op_->query[i].key == key) return withQuery(i, std::move(value));
    }
    return static_cast<const Self&>(*this);
  }
  Self withHeader(size_t index, std::string value) const {
    Self copy = static_cast<const Self&>(*this);
    static_cast<RequestBuilder&>(copy).values_.headers[index] = std::move(value);
    return copy;
  }
  template <class Record>
  Self withBody(Record record) const {
    Self copy = static_cast<const Self&>(*this);
    static_cast<RequestBuilder&>(copy).values_.body = std::make_shared<const Record>(std::move(record));
    return copy;
  }

 private:
  friend struct SetterAccess;
  const Operation* op_;
  CallValues values_;
};

// Lets the shared setter sets below reach a builder's query values.
struct SetterAccess {
  template <class Self>
  static Self Set(const Self& builder, std::string_view key, QueryValue value) {
    return builder.withQueryKey(key, std::move(value));
  }
};

// Setter sets shared by the builders whose operations take these query values.
template <class Self>
class PageSetters {
 public:
  Self PageOffset(std::string v) const { return SetterAccess::Set(self(), "pageOffset", std::move(v)); }
  Self PageToken(std::string v) const { return SetterAccess::Set(self(), "pageToken", std::move(v)); }
  Self PageSize(std::string v) const { return SetterAccess::Set(self(), "pageSize", std::move(v)); }

 private:
  const Self& self() const { return static_cast<const Self&>(*this); }
};

template <class Self>
class SortSetter {
 public:
  Self Sort(std::string v) const { return SetterAccess::Set(static_cast<const Self&>(*this), "sort", std::move(v)); }
};

// The filters that every project-data listing offers.
template <class Self>
class DataFilterSetters {
 public:
  using Strings = std::vector<std::string>;
  Self FullText(std::string v) const { return set("fullText", std::move(v)); }
  Self Id(Strings v) const { return set("id", std::move(v)); }
  Self Filename(Strings v) const { return set("filename", std::move(v)); }
  Self FilenameMatchMode(std::string v) const { return set("filenameMatchMode", std::move(v)); }
  Self Status(Strings v) const { return set("status", std::move(v)); }
  Self FormatId(Strings v) const { return set("formatId", std::move(v)); }
  Self FormatCode(Strings v) const { return set("formatCode", std::move(v)); }
  Self Type_(std::string v) const { return set("type", std::move(v)); }
  Self CreationDateAfter(const Time& v) const { return set("creationDateAfter", parameterToString(v)); }
  Self CreationDateBefore(const Time& v) const { return set("creationDateBefore", parameterToString(v)); }
  Self StatusDateAfter(const Time& v) const { return set("statusDateAfter", parameterToString(v)); }
  Self StatusDateBefore(const Time& v) const { return set("statusDateBefore", parameterToString(v)); }
  Self UserTag(Strings v) const { return set("userTag", std::move(v)); }
  Self UserTagMatchMode(std::string v) const { return set("userTagMatchMode", std::move(v)); }
  Self RunInputTag(Strings v) const { return set("runInputTag", std::move(v)); }
  Self RunInputTagMatchMode(std::string v) const { return set("runInputTagMatchMode", std::move(v)); }
  Self RunOutputTag(Strings v) const { return set("runOutputTag", std::move(v)); }
  Self RunOutputTagMatchMode(std::string v) const { return set("runOutputTagMatchMode", std::move(v)); }
  Self ConnectorTag(Strings v) const { return set("connectorTag", std::move(v)); }
  Self ConnectorTagMatchMode(std::string v) const { return set("connectorTagMatchMode", std::move(v)); }
  Self TechnicalTag(Strings v) const { return set("technicalTag", std::move(v)); }
  Self TechnicalTagMatchMode(std::string v) const { return set("technicalTagMatchMode", std::move(v)); }
  Self NotInRun(bool v) const { return set("notInRun", v); }
  Self InstrumentRunId(Strings v) const { return set("instrumentRunId", std::move(v)); }

 private:
  Self set(std::string_view key, QueryValue v) const {
    return SetterAccess::Set(static_cast<const Self&>(*this), key, std::move(v));
  }
};

// The path filters of the project-data listings that search below a folder path.
template <class Self>
class PathFilterSetters {
 public:
  Self FilePath(std::vector<std::string> v) const { return set("filePath", std::move(v)); }
  Self FilePathMatchMode(std::string v) const { return set("filePathMatchMode", std::move(v)); }
  Self ParentFolderId(std::vector<std::string> v) const { return set("parentFolderId", std::move(v)); }
  Self ParentFolderPath(std::string v) const { return set("parentFolderPath", std::move(v)); }

 private:
  Self set(std::string_view key, QueryValue v) const {
    return SetterAccess::Set(static_cast<const Self&>(*this), key, std::move(v));
  }
};

// Runs a builder through its service's Execute method; a builder without a
// service (made by its default constructor) gets an error instead.
template <class Service, class Builder, class R>
R RunOn(const Service* service, R (Service::*execute)(const Builder&) const, const Builder& builder) {
  if (service == nullptr) {
    R r{};
    r.err = noService();
    return r;
  }
  return (service->*execute)(builder);
}

// Base of every service: the shared client.
class ServiceBase {
 public:
  explicit ServiceBase(const APIClient* c) : client(c) {}
  const APIClient* client;
};

}  // namespace veskv2::sdk
