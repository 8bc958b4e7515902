/*
 * Answers catalogue lists and project creation through FakeRest from JSON texts that tests push
 * in. The constructor registers the routes, whose handlers hold a pointer to this object, so no
 * request may reach them once it is gone. The Add methods append to vectors that the handlers read
 * on the server's connection threads, so both sides take mu_. Texts are parsed when a request
 * comes, not when they are added. A created project is handed to FakeRest, whose own project
 * routes then list it.
 */
#include "fake_catalogue.h"

#include <nlohmann/json.hpp>

namespace testsupport {
namespace {

using ordered = nlohmann::ordered_json;

// Text that is not JSON becomes an empty object instead of throwing, so a broken record shows up
// as {} in its list and the others are still answered.
ordered parse(const std::string& text) {
  ordered j = ordered::parse(text, nullptr, false);
  return j.is_discarded() ? ordered::object() : j;
}

std::string itemsOf(const std::vector<std::string>& records) {
  ordered items = ordered::array();
  for (const auto& r : records) items.push_back(parse(r));
  return ordered{{"items", items}}.dump();
}

const std::string api = "/vesk/rest/api";

}  // namespace

FakeCatalogue::FakeCatalogue(FakeRest& rest) : rest_(rest) {
  // The member pointer picks the vector, so one lambda serves seven lists. The vector is read at
  // request time, which is why records added after construction are answered too.
  auto listRoute = [this](const std::string& path, std::vector<std::string> FakeCatalogue::*store) {
    rest_.Route("GET", api + path, [this, store](const FakeRequest&, const PathParams&) {
      std::lock_guard<std::mutex> lock(mu_);
      return FakeReply::Json(itemsOf(this->*store));
    });
  };
  listRoute("/regions", &FakeCatalogue::regions_);
  listRoute("/storageBundles", &FakeCatalogue::bundles_);
  listRoute("/storageConfigurations", &FakeCatalogue::storageConfigurations_);
  listRoute("/analysisStorages", &FakeCatalogue::analysisStorages_);
  listRoute("/metadataModels", &FakeCatalogue::metadataModels_);
  listRoute("/pipelineLanguages/nextflow/versions", &FakeCatalogue::nextflowVersions_);
  listRoute("/projects/{projectId}/analysisStorages", &FakeCatalogue::projectAnalysisStorages_);

  rest_.Route("GET", api + "/dataFormats", [this](const FakeRequest& req, const PathParams&) {
    std::lock_guard<std::mutex> lock(mu_);
    size_t start = 0;
    if (auto token = req.QueryValue("pageToken"); token && !token->empty()) {
      if (token->rfind("df-", 0) != 0) return FakeReply::Problem(400, "Bad Request", "invalid page token");
      // With three formats and a page size of 2, the first answer holds formats 0 and 1 and the
      // token "df-2"; that token starts at 2, end becomes 3 and no further token is sent. A tail
      // that is no number makes stoul throw, which FakeRest answers with 500.
      start = std::stoul(token->substr(3));
    }
    ordered items = ordered::array();
    size_t end = std::min(dataFormats_.size(), start + dataFormatPageSize_);
    for (size_t i = start; i < end; ++i) items.push_back(parse(dataFormats_[i]));
    ordered body = {{"items", items}};
    if (end < dataFormats_.size()) body["nextPageToken"] = "df-" + std::to_string(end);
    return FakeReply::Json(body.dump());
  });

  rest_.Route("POST", api + "/projects", [this](const FakeRequest& req, const PathParams&) {
    ordered in = parse(req.body);
    std::string id;
    ordered region = {{"id", in.value("regionId", std::string())}};
    ordered bundle;
    {
      // mu_ covers the counter and the two lookups and is released before AddProjectJson, so it is
      // not held while FakeRest takes its own lock.
      std::lock_guard<std::mutex> lock(mu_);
      id = "new-" + std::to_string(nextProject_++);
      for (const auto& r : regions_) {
        ordered j = parse(r);
        // The loop does not stop at a match, so the last record with this id wins. An unknown
        // region keeps just the id the client sent.
        if (j.value("id", std::string()) == region["id"]) region = j;
      }
      for (const auto& b : bundles_) {
        ordered j = parse(b);
        if (j.value("id", std::string()) == in.value("storageBundleId", std::string())) bundle = j;
      }
    }
    ordered p = {
        {"id", id},
        {"timeCreated", "2024-03-01T12:00:00Z"},
        {"timeModified", "2024-03-01T12:00:00Z"},
        {"ownerId", in.value("projectOwnerId", std::string("owner-1"))},
        {"tenantId", "tenant-1"},
        {"name", in.value("name", std::string())},
        {"active", true},
        {"region", region},
        {"billingMode", in.value("billingMode", std::string())},
        {"tags", in.contains("tags") ? in["tags"]
                                     : ordered{{"technicalTags", ordered::array()}, {"userTags", ordered::array()}}}};
    // bundle is still null when no record matched; the key is then left out rather than sent as
    // null.
    if (!bundle.is_null()) p["storageBundle"] = bundle;
    rest_.AddProjectJson(p.dump());
    return FakeReply::Json(p.dump(), 201);
  });
}

void FakeCatalogue::AddRegion(const std::string& id, const std::string& code, const std::string& country,
                              const std::string& tenantId) {
  ordered r = {{"id", id},
               {"timeCreated", "2024-01-01T00:00:00Z"},
               {"timeModified", "2024-01-01T00:00:00Z"},
               {"ownerId", "owner-1"},
               {"tenantId", tenantId},
               {"code", code},
               {"country", {{"code", code}, {"name", country}}},
               {"cityName", ""}};
  std::lock_guard<std::mutex> lock(mu_);
  regions_.push_back(r.dump());
}

void FakeCatalogue::AddStorageBundle(const std::string& id, const std::string& name, const std::string& regionId,
                                     const std::string& regionCode, const std::string& ownerId) {
  ordered b = {{"id", id},
               {"timeCreated", "2024-01-01T00:00:00Z"},
               {"timeModified", "2024-01-01T00:00:00Z"},
               {"ownerId", ownerId},
               {"tenantId", "tenant-1"},
               {"bundleName", name},
               {"entitlementName", "ent"},
               {"region", {{"id", regionId}, {"code", regionCode}}}};
  std::lock_guard<std::mutex> lock(mu_);
  bundles_.push_back(b.dump());
}

void FakeCatalogue::AddStorageConfigurationJson(std::string json) {
  std::lock_guard<std::mutex> lock(mu_);
  storageConfigurations_.push_back(std::move(json));
}
void FakeCatalogue::AddAnalysisStorageJson(std::string json) {
  std::lock_guard<std::mutex> lock(mu_);
  analysisStorages_.push_back(std::move(json));
}
void FakeCatalogue::AddMetadataModelJson(std::string json) {
  std::lock_guard<std::mutex> lock(mu_);
  metadataModels_.push_back(std::move(json));
}
void FakeCatalogue::AddDataFormatJson(std::string json) {
  std::lock_guard<std::mutex> lock(mu_);
  dataFormats_.push_back(std::move(json));
}
void FakeCatalogue::SetDataFormatPageSize(size_t n) {
  std::lock_guard<std::mutex> lock(mu_);
  // A page of 0 would end where it starts and hand out the same token forever, so the least is 1.
  dataFormatPageSize_ = n == 0 ? 1 : n;
}
void FakeCatalogue::AddNextflowVersionJson(std::string json) {
  std::lock_guard<std::mutex> lock(mu_);
  nextflowVersions_.push_back(std::move(json));
}
void FakeCatalogue::AddProjectAnalysisStorageJson(std::string json) {
  std::lock_guard<std::mutex> lock(mu_);
  projectAnalysisStorages_.push_back(std::move(json));
}

}  // namespace testsupport
