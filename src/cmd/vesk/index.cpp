/*
 * Holds the table from which the command tree is built. Each row pairs the data that the tree
 * applies itself, such as texts, argument rule and pre-run, with a pointer to the function that
 * completes the command. The rows hold no command objects, so reading the table creates none.
 */
#include "cmd/vesk/index.h"

namespace veskv2::cmd::vesk {

// Rows in the order of the command files; a parent comes before its commands.
const std::vector<IndexRow>& Index() {
  // Fields are filled by position, so a new IndexRow member must go into every row at the same
  // place. The two booleans after the pre-run are projectIdFlag and listFlags: "projects exit" has
  // true, false and gets the project flag, while "projects list" has false, true and gets the list
  // flags. The boolean after the braces is hidden. With atMost(1), "projects get" takes zero or
  // one argument.
  static const std::vector<IndexRow> rows = {
      // analysisstorages_list
      {"analysisstorages", "list", "list of storage id's", unchecked, PreRun::None, false, false, "", {}, false,
       defineAnalysisStoragesList},
      // dataformats_list
      {"dataformats", "list", "List data formats", noArgs, PreRun::None, false, false, "", {}, false,
       defineDataFormatsList},
      // jobs_get
      {"jobs", "get [job id]", "Get details of a job", exactly(1), PreRun::None, false, false, "", {}, false,
       defineJobsGet},
      // metadatamodels_list
      {"metadatamodels", "list", "list of metadata models", noArgs, PreRun::None, false, false, "", {}, false,
       defineMetadataModelsList},
      // pipelines_get
      {"pipelines", "get [pipeline id]", "Get details of a pipeline", exactly(1), PreRun::None, false, false, "", {},
       false, definePipelinesGet},
      // pipelines_list
      {"pipelines", "list", "List pipelines", noArgs, PreRun::None, false, false, "", {}, false, definePipelinesList},
      // projects_create
      {"projects", "create [projectname]", "Create a project", exactly(1), PreRun::Project, false, false, "", {},
       false, defineProjectsCreate},
      // projects_enter
      {"projects", "enter [projectname] or [project id]", "Enter project context", exactly(1), PreRun::None, false,
       false, "", {}, false, defineProjectsEnter},
      // projects_exit
      {"projects", "exit", "Exit project context", noArgs, PreRun::None, true, false, "", {}, false,
       defineProjectsExit},
      // projects_get
      {"projects", "get [project id]", "Get details of a project", atMost(1), PreRun::Project, false, false, "", {},
       false, defineProjectsGet},
      // projects_list
      {"projects", "list", "List projects", noArgs, PreRun::ProjectList, false, true, "", {}, false,
       defineProjectsList},
      // regions_list
      {"regions", "list", "list of regions", noArgs, PreRun::None, false, false, "", {}, false, defineRegionsList},
      // storagebundles_list
      {"storagebundles", "list", "list of storage bundles", noArgs, PreRun::None, false, false, "", {}, false,
       defineStorageBundlesList},
      // storageconfigurations_list
      {"storageconfigurations", "list", "list of storage configurations", noArgs, PreRun::None, false, false, "", {},
       false, defineStorageConfigurationsList},
      // tokens_create
      {"tokens", "create", "Create a JWT token", unchecked, PreRun::None, false, false, "", {}, false,
       defineTokensCreate},
      // tokens_refresh
      {"tokens", "refresh", "Refresh a JWT token from basic authentication", unchecked, PreRun::Own, false, false, "",
       {}, false, defineTokensRefresh},
  };
  // The table is built on the first call and lives until the program ends, so callers may keep
  // references to rows. The string views in them point to literals and stay valid as well.
  return rows;
}

}  // namespace veskv2::cmd::vesk
