#pragma once
// What the commands of the projectpipelines group share: the pipeline and
// analysis-storage lookups of a project and the message of a failed pipeline
// creation. Errors are HandleApiErr's one-line texts or the texts below;
// nothing here prints.
#include <optional>
#include <string>

#include "sdk/model_analysis_storage.h"
#include "sdk/model_pipeline.h"
#include "support/common/error.h"
#include "support/http/http.h"

namespace veskv2::cmd::vesk {

// The pipeline id of input, and of the start commands once resolved.
extern std::string pipelineId;
// The value of --source-project-id.
extern std::string sourceProjectId;
// The value of --storage-size.
extern std::string storageSize;

struct ProjectPipelineLookup {
  std::optional<sdk::ProjectPipeline> pipeline;  // the match, when there is one
  support::Err err;
  bool pipelineCodeNotFound = false;  // the project has pipelines and none has the code
};

// The last pipeline of the project whose code equals code exactly, from one
// request. Errors: "No pipelines found for project <id>", "No pipeline found
// for code <code>" (with pipelineCodeNotFound set).
ProjectPipelineLookup fetchProjectPipelineIdByName(const std::string& projectId, const std::string& code);

// The id of the pipeline named by idOrCode in the project: its code, else a
// UUID taken as the id. Error for neither: "Code does not exist or pipeline id
// has invalid format"; any failure of the code lookup is returned as it is.
support::Result<std::string> fetchProjectPipelineIdByCodeOrId(const std::string& projectId,
                                                              const std::string& idOrCode);

// The last analysis storage of the project whose name equals storageName
// without regard to case. Errors: "no Storage found", "No storage-size found
// for value : <name>".
support::Result<sdk::AnalysisStorageV4> fetchStorageIdFromName(const std::string& storageName,
                                                               const std::string& projectId);

// The message of a failed creation reply: the "detail" member of a JSON
// object body ("<nil>" when absent or null), else the body itself.
std::string getErrorMessage(const support::http::Response& response);

}  // namespace veskv2::cmd::vesk
