#pragma once
// The REST client core: request preparation, sending (with the 429 retry and
// the debug dumps), decoding of replies, and the error value of a failed
// operation.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/configuration.h"
#include "support/common/encodable.h"
#include "support/common/error.h"
#include "support/http/http.h"
#include "support/http/url.h"

namespace veskv2::sdk {

class Model;
class AnalysisStorageApiService;
class DataFormatApiService;
class EntitlementDetailApiService;
class JobApiService;
class MetadataModelApiService;
class PipelineApiService;
class PipelineLanguageApiService;
class ProjectApiService;
class ProjectAnalysisApiService;
class ProjectAnalysisStorageApiService;
class ProjectDataApiService;
class ProjectDataCopyBatchApiService;
class ProjectDataMoveBatchApiService;
class ProjectPipelineApiService;
class ProjectSampleApiService;
class RegionApiService;
class StorageBundleApiService;
class StorageConfigurationApiService;
class TokenApiService;

// The error value of a failed operation: the raw reply body, the text that
// Error() gives, and the decoded error record (a Problem) when there is one.
// It travels as the detail of a support::Error: err->As<GenericOpenAPIError>().
class GenericOpenAPIError : public support::ErrorDetail {
 public:
  GenericOpenAPIError(std::string body, std::string error, std::shared_ptr<const Model> model)
      : body_(std::move(body)), error_(std::move(error)), model_(std::move(model)) {}
  const std::string& Error() const { return error_; }
  const std::string& Body() const { return body_; }
  const std::shared_ptr<const Model>& GetModel() const { return model_; }

  // A support::Error whose text is error and whose detail is this value.
  static support::Error Make(std::string body, std::string error, std::shared_ptr<const Model> model = nullptr);

 private:
  std::string body_;
  std::string error_;
  std::shared_ptr<const Model> model_;
};

// A request body for prepareRequest.
struct PostBody {
  enum class Kind { Bytes, Text, Record };
  Kind kind = Kind::Record;
  std::string data;                            // Bytes and Text
  const support::Encodable* record = nullptr;  // Record; nullptr is the absent record (JSON null)

  static PostBody Bytes(std::string b) { return {Kind::Bytes, std::move(b), nullptr}; }
  static PostBody Text(std::string t) { return {Kind::Text, std::move(t), nullptr}; }
  static PostBody Record(const support::Encodable* r) { return {Kind::Record, {}, r}; }
};

// Header parameters of one call: name as given to value.
using HeaderParams = std::map<std::string, std::string>;

// Which of the client's default headers a request takes: all, or all but
// "Authorization" (the token request, which carries the API key alone).
enum class DefaultHeaders { All, WithoutAuthorization };

// The media-type patterns of replies and bodies.
bool IsJsonMediaType(std::string_view mediaType);
bool IsXmlMediaType(std::string_view mediaType);

class APIClient {
 public:
  explicit APIClient(std::shared_ptr<Configuration> cfg);
  ~APIClient();
  APIClient(const APIClient&) = delete;
  APIClient& operator=(const APIClient&) = delete;

  Configuration& GetConfig() const { return *cfg_; }

  // The services; all share this client.
  std::unique_ptr<AnalysisStorageApiService> AnalysisStorageApi;
  std::unique_ptr<DataFormatApiService> DataFormatApi;
  std::unique_ptr<EntitlementDetailApiService> EntitlementDetailApi;
  std::unique_ptr<JobApiService> JobApi;
  std::unique_ptr<MetadataModelApiService> MetadataModelApi;
  std::unique_ptr<PipelineApiService> PipelineApi;
  std::unique_ptr<PipelineLanguageApiService> PipelineLanguageApi;
  std::unique_ptr<ProjectApiService> ProjectApi;
  std::unique_ptr<ProjectAnalysisApiService> ProjectAnalysisApi;
  std::unique_ptr<ProjectAnalysisStorageApiService> ProjectAnalysisStorageApi;
  std::unique_ptr<ProjectDataApiService> ProjectDataApi;
  std::unique_ptr<ProjectDataCopyBatchApiService> ProjectDataCopyBatchApi;
  std::unique_ptr<ProjectDataMoveBatchApiService> ProjectDataMoveBatchApi;
  std::unique_ptr<ProjectPipelineApiService> ProjectPipelineApi;
  std::unique_ptr<ProjectSampleApiService> ProjectSampleApi;
  std::unique_ptr<RegionApiService> RegionApi;
  std::unique_ptr<StorageBundleApiService> StorageBundleApi;
  std::unique_ptr<StorageConfigurationApiService> StorageConfigurationApi;
  std::unique_ptr<TokenApiService> TokenApi;

  // Builds the HTTP request of one call. path is the full URL; the query
  // values are merged with the URL's own and written with sorted keys;
  // header names go out in canonical form, then the user agent, then every
  // default header that defaults lets through (added, not replacing). A
  // header holding CR, LF or NUL fails. headerParams may receive a detected
  // "Content-Type".
  support::Result<support::http::Request> prepareRequest(
      const Context* ctx, const std::string& path, const std::string& method, const std::optional<PostBody>& postBody,
      HeaderParams& headerParams, const support::http::Values& queryParams, const support::http::Values& formParams,
      const std::string& formFileName = "", const std::string& fileName = "", const std::string& fileBytes = "",
      DefaultHeaders defaults = DefaultHeaders::All) const;

  // Sends with the 429 retry; with Debug on, dumps the request and the
  // response (credentials masked) to the standard logger.
  support::Result<support::http::Response> callAPI(const support::http::Request& request) const;

  // Fills target from a reply body by its media type. An empty body leaves
  // target unchanged; a JSON type is read by the record's own reader; any
  // other type fails with "undefined response type".
  support::Err decode(Model& target, std::string_view body, std::string_view contentType) const;
  support::Err decode(std::string& target, std::string_view body, std::string_view contentType) const;

 private:
  std::shared_ptr<Configuration> cfg_;
};

// Makes the client; a configuration without an HTTP client gets the default one.
std::shared_ptr<APIClient> NewAPIClient(std::shared_ptr<Configuration> cfg);

// "application/json" when the list holds it (any case), else the list joined by ",".
std::string selectHeaderAccept(std::span<const std::string_view> accepts);
// "application/json" when the list holds it (any case), else the first entry.
std::string selectHeaderContentType(std::span<const std::string_view> contentTypes);
// True when list holds s, both compared in lower case.
bool contains(std::span<const std::string_view> list, std::string_view s);

// The content type given to a body without one.
std::string detectContentType(const PostBody& body);
// The encoded body, or an error ("Invalid body type %s\n" when it encodes to nothing).
support::Result<std::string> setBody(const PostBody& body, const std::string& contentType);

// Credential names masked in the debug dumps.
inline constexpr std::string_view kMaskedHeaders[] = {"X-Api-Key", "Authorization"};
// Credentials of presigned URLs.
inline constexpr std::string_view kMaskedQueryParams[] = {"X-Amz-Signature", "X-Amz-Credential",
                                                          "X-Amz-Security-Token"};
// Credentials that replies hand out, and the object whose every member is one.
inline constexpr std::string_view kMaskedBodyKeys[] = {"token", "secretKey", "sessionToken", "serverSideEncryptionKey"};
inline constexpr std::string_view kMaskedBodyObjects[] = {"config"};

// The debug dumps of a request and of a reply, with those credentials masked.
std::string DebugDumpRequest(const support::http::Request& request);
std::string DebugDumpResponse(const support::http::Response& response);

}  // namespace veskv2::sdk
