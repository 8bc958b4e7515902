/*
 * Runs a REST call described by an Operation row. ExecuteOperation resolves the server address,
 * fills the path template, gathers query values, headers and body, then has the client prepare and
 * send the request and decode the reply. Path and body checks come before the request is prepared,
 * so a failure there sends nothing and returns a null response. Once a reply has arrived, it is
 * returned even when an error accompanies it.
 */
#include "sdk/operation.h"

#include "sdk/model_core.h"
#include "sdk/model_problem.h"
#include "sdk/model_time.h"
#include "support/http/url.h"

namespace veskv2::sdk {

std::string Operation::Key() const {
  std::string key(service);
  key.push_back('.');
  key.append(name);
  return key;
}

namespace {

// The placeholder names of a path template, in order of first appearance.
std::vector<std::string> placeholders(std::string_view path) {
  std::vector<std::string> names;
  // A repeated name is kept once, so "/a/{x}/b/{y}/c/{x}" yields x, y, and path values must follow
  // that order. An opening brace without a closing one ends the scan.
  for (size_t open = path.find('{'); open != std::string_view::npos; open = path.find('{', open + 1)) {
    size_t close = path.find('}', open);
    if (close == std::string_view::npos) break;
    std::string name(path.substr(open + 1, close - open - 1));
    bool seen = false;
    for (const auto& n : names) seen = seen || n == name;
    if (!seen) names.push_back(std::move(name));
  }
  return names;
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains the pattern cannot
  // loop forever.
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
}

}  // namespace

ApiResponse ExecuteOperation(const APIClient& client, const Operation& op, const Context* ctx, const CallValues& values,
                             Model* result) {
  const Configuration& cfg = client.GetConfig();
  auto base = cfg.ServerURLWithContext(ctx, op.Key());
  if (!base.ok()) return {nullptr, GenericOpenAPIError::Make("", base.error().Text())};

  std::string path = *base;
  path.append(op.path);
  auto names = placeholders(op.path);
  for (size_t i = 0; i < names.size(); ++i) {
    // A missing path value counts as an empty string, and surplus values are ignored.
    const std::string value = i < values.path.size() ? values.path[i] : std::string();
    // "." and ".." would name another resource once the URL is resolved.
    if (value == "." || value == "..") {
      return {nullptr, support::Error("invalid value \"" + value + "\" for path parameter " + names[i] +
                                      ": a path segment may not be \".\" or \"..\"")};
    }
    replaceAll(path, "{" + names[i] + "}", support::http::PathEscape(value));
  }

  HeaderParams headerParams;
  support::http::Values queryParams;
  support::http::Values formParams;

  // Only Required rejects a null body; an Optional one continues without a record.
  if (op.body == BodyKind::Required && !values.body) {
    return {nullptr, reportError(std::string(op.bodyField) + " is required and must be specified")};
  }

  for (size_t i = 0; i < op.query.size() && i < values.query.size(); ++i) {
    // An unset value adds no parameter, whereas a set but empty string is still added.
    if (!values.query[i]) continue;
    const std::string key(op.query[i].key);
    const QueryValue& v = *values.query[i];
    if (const auto* text = std::get_if<std::string>(&v)) {
      queryParams.Add(key, *text);
    } else if (const auto* flag = std::get_if<bool>(&v)) {
      queryParams.Add(key, parameterToString(*flag));
    } else if (const auto* list = std::get_if<std::vector<std::string>>(&v)) {
      // A list repeats its key, so "id" with a and b adds two id entries, and an empty list adds
      // none.
      for (const auto& element : *list) queryParams.Add(key, element);
    }
  }

  if (op.body != BodyKind::None) {
    std::string contentType = selectHeaderContentType(op.contentTypes);
    if (!contentType.empty()) headerParams["Content-Type"] = contentType;
  }
  std::string accept = selectHeaderAccept(op.accepts);
  if (!accept.empty()) headerParams["Accept"] = accept;
  // These come after the media types, so a header parameter of the same name replaces the chosen
  // value.
  for (size_t i = 0; i < op.headers.size() && i < values.headers.size(); ++i) {
    if (values.headers[i]) headerParams[std::string(op.headers[i])] = *values.headers[i];
  }

  std::optional<PostBody> body;
  if (op.body != BodyKind::None) body = PostBody::Record(values.body.get());

  if (op.apiKeyFromContext && ctx != nullptr && ctx->APIKeys) {
    if (auto it = ctx->APIKeys->find("ApiKeyAuth"); it != ctx->APIKeys->end()) {
      // With prefix "P" and key "k" the header reads "P k"; without a prefix it is the bare key.
      headerParams["X-API-Key"] = it->second.Prefix.empty() ? it->second.Key : it->second.Prefix + " " + it->second.Key;
    }
  }

  auto request = client.prepareRequest(ctx, path, std::string(op.method), body, headerParams, queryParams, formParams,
                                       "", "", "", op.defaults);
  if (!request.ok()) return {nullptr, request.error()};

  auto sent = client.callAPI(*request);
  if (!sent.ok()) return {nullptr, sent.error()};
  auto response = std::make_shared<const support::http::Response>(std::move(*sent));

  const std::string* typeHeader = response->Header("Content-Type");
  // The view points into the header text held by response, which stays alive until the function
  // returns.
  const std::string_view contentType = typeHeader == nullptr ? std::string_view{} : std::string_view(*typeHeader);
  // Redirect statuses count as errors too, and result is left untouched on this path. If the body
  // does not decode as a Problem, the error carries the decoding failure's text beside the raw
  // body.
  if (response->statusCode >= 300) {
    auto problem = std::make_shared<Problem>();
    if (auto e = client.decode(*problem, response->body, contentType)) {
      return {response, GenericOpenAPIError::Make(response->body, e->Text())};
    }
    return {response, GenericOpenAPIError::Make(response->body, response->status, std::move(problem))};
  }
  // Callers that expect no record pass null, and the body then stays undecoded.
  if (result != nullptr) {
    if (auto e = client.decode(*result, response->body, contentType)) {
      return {response, GenericOpenAPIError::Make(response->body, e->Text())};
    }
  }
  return {response, std::nullopt};
}

}  // namespace veskv2::sdk

namespace veskv2::sdk {

// Rebuilding the time with zero nanoseconds makes Format omit the fraction: 12:00:00.75+07:00
// becomes 12:00:00+07:00.
std::string parameterToString(const Time& t) { return Time::Unix(t.UnixSeconds(), 0, t.OffsetSeconds()).Format(); }

}  // namespace veskv2::sdk
