/*
 * Turns the parts of an API call into an HTTP request, sends it and reads the reply.
 * prepareRequest encodes the body, merges the query and gathers headers from the call, the context
 * and the shared configuration; callAPI sends the result, with masked dumps when Debug is on;
 * decode then fills a string or a record. The client owns one object per service, and these point
 * back to it, so it has to outlive them and the requests made from them.
 */
#include "sdk/client.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "sdk/api_services.h"
#include "sdk/model_core.h"
#include "support/common/ascii.h"
#include "support/http/mask.h"
#include "support/http/multipart.h"
#include "support/term/term.h"

namespace veskv2::sdk {

namespace {

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// EVP_EncodeBlock writes 4 characters for every 3 input bytes, rounded up, and then a NUL, hence
// the extra byte. For 5 bytes the buffer is 4 * 2 + 1 = 9, the call returns 8, and the resize
// drops the NUL.
std::string base64(std::string_view in) {
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// The last element of a path.
std::string baseName(const std::string& path) {
  // Trailing slashes are ignored: for "/a/b/" end is 3 and the slash before it is at 2, so the
  // result is "b". An empty path gives "." and a path of slashes alone gives "/".
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.empty() ? "." : "/";
  size_t start = path.rfind('/', end);
  start = start == std::string::npos ? 0 : start + 1;
  return path.substr(start, end - start + 1);
}

support::Result<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return support::Error("open " + path + ": " + std::strerror(errno));
  std::ostringstream ss;
  // An empty file sets the fail state on ss, not on in, so it comes back as an empty string and
  // not as an error.
  ss << in.rdbuf();
  if (in.bad()) return support::Error("read " + path + ": " + std::strerror(errno));
  return ss.str();
}

// Control bytes that do not occur in plain text. Tab, LF, FF, CR and ESC (0x1B) are left out, and
// so are bytes from 0x80 up, so UTF-8 text does not count as binary.
bool isBinaryByte(unsigned char c) {
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

// Content sniffing of the first bytes of a body.
std::string sniff(std::string_view data) {
  // Only the first 512 bytes decide, so a binary byte further on does not change the result.
  data = data.substr(0, 512);
  std::string_view trimmed = data;
  while (!trimmed.empty() && std::string_view("\t\n\x0c\r ").find(trimmed.front()) != std::string_view::npos) {
    trimmed.remove_prefix(1);
  }
  // 14 is the length of "<!doctype html", the longest prefix tested. HTML tags match in any case
  // and after leading whitespace; the file signatures below are compared with the untrimmed data
  // and must start at its first byte.
  std::string head = support::ToLowerAscii(trimmed.substr(0, 14));
  if (startsWith(head, "<!doctype html") || startsWith(head, "<html") || startsWith(head, "<head") ||
      startsWith(head, "<body")) {
    return "text/html; charset=utf-8";
  }
  if (startsWith(trimmed, "<?xml")) return "text/xml; charset=utf-8";
  if (startsWith(data, "%PDF-")) return "application/pdf";
  if (startsWith(data, "\x1f\x8b\x08")) return "application/x-gzip";
  if (startsWith(data, std::string_view("PK\x03\x04", 4))) return "application/zip";
  if (startsWith(data, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (startsWith(data, "\xff\xd8\xff")) return "image/jpeg";
  for (unsigned char c : data) {
    if (isBinaryByte(c)) return "application/octet-stream";
  }
  // Also the answer for an empty body, since no test above can match it.
  return "text/plain; charset=utf-8";
}

// Searches for "application/" or "text/" followed by what rest accepts.
template <class Rest>
bool searchMediaType(std::string_view mediaType, Rest rest) {
  // Lower-casing once here lets the patterns in rest be plain lower-case text.
  std::string lower = support::ToLowerAscii(mediaType);
  std::string_view s = lower;
  // Tries every offset, so the type need not stand at the start of the string; a rejected match
  // does not end the search.
  for (size_t i = 0; i < s.size(); ++i) {
    for (std::string_view type : {std::string_view("application/"), std::string_view("text/")}) {
      if (s.substr(i, type.size()) == type && rest(s.substr(i + type.size()))) return true;
    }
  }
  return false;
}

}  // namespace

support::Error GenericOpenAPIError::Make(std::string body, std::string error, std::shared_ptr<const Model> model) {
  // The text is needed twice, in the support::Error and in its detail. The copy is made first
  // because error is moved from in the same call expression, where the order of the arguments is
  // not fixed.
  std::string text = error;
  return support::Error(std::move(text), std::make_shared<const GenericOpenAPIError>(std::move(body), std::move(error),
                                                                                     std::move(model)));
}

bool IsJsonMediaType(std::string_view mediaType) {
  return searchMediaType(mediaType, [](std::string_view rest) {
    if (startsWith(rest, "json")) return true;
    // One or more bytes other than ";", then "+json".
    size_t plus = rest.find("+json", 1);
    // npos is the largest size_t, so a type without ";" passes. "application/vnd.x+json" leaves
    // "vnd.x+json", where plus is 5; in "application/xml;a=+json" plus is 6 but ";" is at 3, so a
    // "+json" inside a parameter does not count.
    return plus != std::string_view::npos && plus < rest.find(';');
  });
}

bool IsXmlMediaType(std::string_view mediaType) {
  // Matches only when "xml" directly follows the slash; a suffix such as "+xml" is not recognised.
  return searchMediaType(mediaType, [](std::string_view rest) { return startsWith(rest, "xml"); });
}

bool contains(std::span<const std::string_view> list, std::string_view s) {
  return std::any_of(list.begin(), list.end(), [&](std::string_view e) { return support::EqualFoldAscii(e, s); });
}

std::string selectHeaderAccept(std::span<const std::string_view> accepts) {
  // An empty list gives an empty string, not a wildcard.
  if (accepts.empty()) return "";
  if (contains(accepts, "application/json")) return "application/json";
  std::string out;
  for (size_t i = 0; i < accepts.size(); ++i) {
    if (i > 0) out.push_back(',');
    out.append(accepts[i]);
  }
  return out;
}

std::string selectHeaderContentType(std::span<const std::string_view> contentTypes) {
  if (contentTypes.empty()) return "";
  if (contains(contentTypes, "application/json")) return "application/json";
  return std::string(contentTypes.front());
}

std::string detectContentType(const PostBody& body) {
  switch (body.kind) {
    case PostBody::Kind::Record:
      return "application/json; charset=utf-8";
    case PostBody::Kind::Text:
      return "text/plain; charset=utf-8";
    case PostBody::Kind::Bytes:
      return sniff(body.data);
  }
  return "text/plain; charset=utf-8";
}

// Bytes and Text are copied as they are, whatever contentType says; only a Record depends on it. A
// null record under a JSON type becomes "null" and a newline, which is not empty and so is not an
// error, while empty Bytes or Text do fail.
support::Result<std::string> setBody(const PostBody& body, const std::string& contentType) {
  std::string out;
  switch (body.kind) {
    case PostBody::Kind::Bytes:
    case PostBody::Kind::Text:
      out = body.data;
      break;
    case PostBody::Kind::Record:
      if (IsJsonMediaType(contentType)) {
        if (body.record == nullptr) {
          out = "null";
        } else {
          auto json = body.record->EncodeJson();
          if (!json.ok()) return json.error();
          out = std::move(*json);
        }
        out.push_back('\n');
      }
      // Records have no XML form; anything else encodes to nothing.
      break;
  }
  if (out.empty()) return support::Error("Invalid body type " + contentType + "\n");
  return out;
}

APIClient::APIClient(std::shared_ptr<Configuration> cfg) : cfg_(std::move(cfg)) {
  // Each service is given a raw pointer to this client. Copying is deleted in the class, since a
  // copy could not share these services and still have them point to itself.
  AnalysisStorageApi = std::make_unique<AnalysisStorageApiService>(this);
  DataFormatApi = std::make_unique<DataFormatApiService>(this);
  EntitlementDetailApi = std::make_unique<EntitlementDetailApiService>(this);
  JobApi = std::make_unique<JobApiService>(this);
  MetadataModelApi = std::make_unique<MetadataModelApiService>(this);
  PipelineApi = std::make_unique<PipelineApiService>(this);
  PipelineLanguageApi = std::make_unique<PipelineLanguageApiService>(this);
  ProjectApi = std::make_unique<ProjectApiService>(this);
  ProjectAnalysisApi = std::make_unique<ProjectAnalysisApiService>(this);
  ProjectAnalysisStorageApi = std::make_unique<ProjectAnalysisStorageApiService>(this);
  ProjectDataApi = std::make_unique<ProjectDataApiService>(this);
  ProjectDataCopyBatchApi = std::make_unique<ProjectDataCopyBatchApiService>(this);
  ProjectDataMoveBatchApi = std::make_unique<ProjectDataMoveBatchApiService>(this);
  ProjectPipelineApi = std::make_unique<ProjectPipelineApiService>(this);
  ProjectSampleApi = std::make_unique<ProjectSampleApiService>(this);
  RegionApi = std::make_unique<RegionApiService>(this);
  StorageBundleApi = std::make_unique<StorageBundleApiService>(this);
  StorageConfigurationApi = std::make_unique<StorageConfigurationApiService>(this);
  TokenApi = std::make_unique<TokenApiService>(this);
}

// Defined here and not in the header, because destroying the unique_ptr members needs the complete
// service types, which the header only declares.
APIClient::~APIClient() = default;

std::shared_ptr<APIClient> NewAPIClient(std::shared_ptr<Configuration> cfg) {
  // Writes into the caller's Configuration, so others who share that object see the default client
  // as well. cfg must not be null.
  if (!cfg->HTTPClient) cfg->HTTPClient = support::http::DefaultClient();
  return std::make_shared<APIClient>(std::move(cfg));
}

support::Result<support::http::Request> APIClient::prepareRequest(
    const Context* ctx, const std::string& path, const std::string& method, const std::optional<PostBody>& postBody,
    HeaderParams& headerParams, const support::http::Values& queryParams, const support::http::Values& formParams,
    const std::string& formFileName, const std::string& fileName, const std::string& fileBytes,
    DefaultHeaders defaults) const {
  std::optional<std::string> body;
  if (postBody) {
    // operator[] adds the entry when it is missing, so a detected type is stored in the caller's
    // map and goes out as a header with the rest.
    std::string& contentType = headerParams["Content-Type"];
    if (contentType.empty()) contentType = detectContentType(*postBody);
    auto encoded = setBody(*postBody, contentType);
    if (!encoded.ok()) return encoded.error();
    body = std::move(*encoded);
  }
  auto ctIt = headerParams.find("Content-Type");
  // A copy, because the multipart branch rewrites the map entry while the urlencoded test further
  // down must still see the type as it was given.
  const std::string contentType = ctIt == headerParams.end() ? "" : ctIt->second;
  // Two ways lead to a multipart body: a multipart type with form values, or a file with both a
  // name and content, whatever the type. A multipart type with neither leaves the body alone.
  if ((startsWith(contentType, "multipart/form-data") && !formParams.Empty()) ||
      (!fileBytes.empty() && !fileName.empty())) {
    if (body) return support::Error("Cannot specify postBody and multipart form at the same time.");
    support::http::MultipartWriter form;
    for (const auto& [key, values] : formParams.All()) {
      for (const auto& value : values) {
        // A leading "@" marks the value as a path to read. Key "@file" with value "/tmp/a.txt"
        // sends field "file" with file name "a.txt" and that file's content; a file that can't be
        // read ends the call.
        if (!key.empty() && key[0] == '@') {
          auto content = readFile(value);
          if (!content.ok()) return content.error();
          form.File(key.substr(1), baseName(value), *content);
        } else {
          form.Field(key, value);
        }
      }
    }
    if (!fileBytes.empty() && !fileName.empty()) form.File(formFileName, baseName(fileName), fileBytes);
    // Replaces any type given by the caller, because the receiver needs the boundary that this
    // writer used.
    headerParams["Content-Type"] = form.ContentType();
    body = form.Close();
  }
  if (startsWith(contentType, "application/x-www-form-urlencoded") && !formParams.Empty()) {
    if (body) return support::Error("Cannot specify postBody and x-www-form-urlencoded form at the same time.");
    body = formParams.Encode();
    headerParams["Content-Length"] = std::to_string(body->size());
  }

  auto url = support::http::Parse(path);
  if (!url.ok()) return url.error();
  // A configured host or scheme overrides the one in path; when empty, the URL's own part stays.
  if (!cfg_->Host.empty()) url->host = cfg_->Host;
  if (!cfg_->Scheme.empty()) url->scheme = cfg_->Scheme;
  support::http::Values query = support::http::ParseQuery(url->rawQuery);
  for (const auto& [key, values] : queryParams.All()) {
    for (const auto& value : values) query.Add(key, value);
  }
  url->rawQuery = query.Encode();

  support::http::Request request;
  request.method = method;
  request.url = url->String();
  if (body) request.body = std::move(*body);
  request.stallLimit = StallLimitOf(ctx, *cfg_);
  if (ctx != nullptr) {
    request.deadline = ctx->Deadline;
    request.cancel = ctx->Cancel;
  }

  // Headers by canonical name, values in the order added; written sorted by
  // name, the user agent first.
  std::map<std::string, std::vector<std::string>> headers;
  auto add = [&](const std::string& name, const std::string& value) -> support::Err {
    // The check comes before the value is stored, and callers return on the first error, so one
    // bad header stops the whole request.
    if (auto e = support::http::CheckHeader(name, value)) return e;
    headers[support::http::CanonicalHeaderKey(name)].push_back(value);
    return std::nullopt;
  };
  for (const auto& [name, value] : headerParams) {
    if (auto e = add(name, value)) return *e;
  }
  // OAuth2 and Basic assign the entry, so they replace an Authorization from headerParams, and
  // Basic wins when both are set. AccessToken goes through add and is appended to what is already
  // there.
  if (ctx != nullptr) {
    if (ctx->OAuth2) {
      // Called for every request prepared with this context; its error ends the call before
      // anything is sent.
      auto token = ctx->OAuth2();
      if (!token.ok()) return token.error();
      headers["Authorization"] = {token->first + " " + token->second};
    }
    if (ctx->Basic) headers["Authorization"] = {"Basic " + base64(ctx->Basic->UserName + ":" + ctx->Basic->Password)};
    if (ctx->AccessToken) {
      if (auto e = add("Authorization", "Bearer " + *ctx->AccessToken)) return *e;
    }
  }
  // Holding the shared_ptr keeps the map alive for the length of the loop.
  std::shared_ptr<const Headers> defaultHeaders = cfg_->DefaultHeader();
  for (const auto& [name, value] : *defaultHeaders) {
    // The name is compared in canonical form, so a default stored as "authorization" is left out
    // too. Only defaults are filtered; an Authorization set from the context above stays.
    if (defaults == DefaultHeaders::WithoutAuthorization &&
        support::http::CanonicalHeaderKey(name) == "Authorization") {
      continue;
    }
    if (auto e = add(name, value)) return *e;
  }
  if (!cfg_->UserAgent.empty()) {
    if (auto e = support::http::CheckHeader("User-Agent", cfg_->UserAgent)) return *e;
    request.headers.push_back({"User-Agent", cfg_->UserAgent});
  }
  for (auto& [name, values] : headers) {
    for (auto& value : values) request.headers.push_back({name, std::move(value)});
  }
  return request;
}

// Dumps are built only when Debug is on. A failed send returns its error without a response dump.
support::Result<support::http::Response> APIClient::callAPI(const support::http::Request& request) const {
  auto log = [this](const std::string& dump) {
    if (cfg_->DebugLog) {
      cfg_->DebugLog("\n" + dump + "\n");
    } else {
      support::term::LogPrintln("\n" + dump);
    }
  };
  if (cfg_->Debug) log(DebugDumpRequest(request));
  const support::http::Client& client = cfg_->HTTPClient ? *cfg_->HTTPClient : *support::http::DefaultClient();
  auto response = ratelimit::DoRequestWithRateLimiting(client, request, cfg_->RetrySleeper);
  if (response.ok() && cfg_->Debug) log(DebugDumpResponse(*response));
  return response;
}

std::string DebugDumpRequest(const support::http::Request& request) {
  // Headers are masked while the dump is written; the query masking then runs over the finished
  // text, so it covers more than the request line.
  return support::http::MaskQueryValues(support::http::DumpRequest(request, kMaskedHeaders), kMaskedQueryParams);
}

std::string DebugDumpResponse(const support::http::Response& response) {
  // Works on a separate Response so that the caller's body stays unmasked for decoding. The query
  // masking runs last over the whole dump, which also reaches presigned URLs inside the body.
  support::http::Response shown;
  shown.proto = response.proto;
  shown.status = response.status;
  shown.headers = response.headers;
  shown.body = support::http::MaskJsonValues(response.body, kMaskedBodyKeys, kMaskedBodyObjects);
  return support::http::MaskQueryValues(support::http::DumpResponse(shown, kMaskedHeaders), kMaskedQueryParams);
}

support::Err APIClient::decode(std::string& target, std::string_view body, std::string_view) const {
  // The media type is not looked at: a string target takes any body as it is.
  if (!body.empty()) target = std::string(body);
  return std::nullopt;
}

support::Err APIClient::decode(Model& target, std::string_view body, std::string_view contentType) const {
  if (body.empty()) return std::nullopt;
  // Tested before JSON because a type can match both: "application/xml+json" starts with "xml" and
  // also ends in "+json", and it is refused here.
  if (IsXmlMediaType(contentType)) return support::Error("cannot decode an XML reply into a record");
  if (IsJsonMediaType(contentType)) return target.UnmarshalJSON(body);
  return support::Error("undefined response type");
}

}  // namespace veskv2::sdk
