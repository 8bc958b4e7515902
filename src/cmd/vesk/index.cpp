#include "cmd/vesk/index.h"

namespace veskv2::cmd::vesk {

// Rows in the order of the command files; a parent comes before its commands.
const std::vector<IndexRow>& Index() {
  static const std::vector<IndexRow> rows = {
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
      // tokens_create
      {"tokens", "create", "Create a JWT token", unchecked, PreRun::None, false, false, "", {}, false,
       defineTokensCreate},
      // tokens_refresh
      {"tokens", "refresh", "Refresh a JWT token from basic authentication", unchecked, PreRun::Own, false, false, "",
       {}, false, defineTokensRefresh},
  };
  return rows;
}

}  // namespace veskv2::cmd::vesk
