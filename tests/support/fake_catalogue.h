#pragma once
// Catalogue and project-creation routes of the fake REST service, over a
// store that tests fill (the pipelines and jobs are FakeStore's). Each record
// is one JSON object text; each list is answered as {"items": [...]}.
#include <mutex>
#include <string>
#include <vector>

#include "fake_rest.h"

namespace testsupport {

class FakeCatalogue {
 public:
  // Adds the routes to rest, which must outlive this object.
  explicit FakeCatalogue(FakeRest& rest);
  FakeCatalogue(const FakeCatalogue&) = delete;
  FakeCatalogue& operator=(const FakeCatalogue&) = delete;

  // GET /api/regions.
  void AddRegion(const std::string& id, const std::string& code, const std::string& country,
                 const std::string& tenantId = "tenant-1");
  // GET /api/storageBundles.
  void AddStorageBundle(const std::string& id, const std::string& name, const std::string& regionId,
                        const std::string& regionCode, const std::string& ownerId = "owner-1");
  // GET /api/storageConfigurations, GET /api/analysisStorages, GET /api/metadataModels.
  void AddStorageConfigurationJson(std::string json);
  void AddAnalysisStorageJson(std::string json);
  void AddMetadataModelJson(std::string json);
  // GET /api/dataFormats, pageSize formats a page; the next token is "df-<offset>".
  void AddDataFormatJson(std::string json);
  void SetDataFormatPageSize(size_t n);
  // GET /api/pipelineLanguages/nextflow/versions.
  void AddNextflowVersionJson(std::string json);
  // GET /api/projects/{projectId}/analysisStorages: the same list for every project.
  void AddProjectAnalysisStorageJson(std::string json);

  // POST /api/projects stores a project made of the body's name, region and
  // bundle (as known to the store) and answers with it; the body of the last
  // creation is kept by the request log.

 private:
  FakeRest& rest_;
  mutable std::mutex mu_;
  std::vector<std::string> regions_, bundles_, storageConfigurations_, analysisStorages_, metadataModels_, dataFormats_,
      nextflowVersions_, projectAnalysisStorages_;
  size_t dataFormatPageSize_ = 1000;
  int nextProject_ = 1;
};

}  // namespace testsupport
