/*
 * Looks up one data item by the command's argument and outputs the data part of the reply.
 */
#include <string>

#include "cmd/group.h"
#include "cmd/root.h"
#include "veskcommands/index.h"
#include "veskcommands/projectsdata.h"

namespace veskv2::cmd::vesk {

namespace {

support::Err getProjectData(support::cli::Command&, const support::cli::ArgList& args) {
  auto item = readProjectData(args[0]);
  if (!item) return item.error();
  // The pointer refers into item, so the output has to happen before this function returns.
  Output(&item->GetData());
  return std::nullopt;
}

}  // namespace

void defineProjectsDataGet(support::cli::Command& cmd) {
  cmd.Long = "This command fetches the details a data";
  cmd.RunE = getProjectData;
}

}  // namespace veskv2::cmd::vesk
