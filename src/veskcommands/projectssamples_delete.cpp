/*
 * Deletes a sample in one of four ways, each with its own service call. The flags select the way,
 * and exactly one must be set before a request is made. The replies share one type, so a single
 * error check at the end serves all four calls.
 */
#include <string>

#include "cmd/api_session.h"
#include "cmd/root.h"
#include "sdk/api_project_sample.h"
#include "sdk/client.h"
#include "utils/api_error.h"
#include "veskcommands/index.h"

namespace veskv2::cmd::vesk {
namespace {

// One switch for each way of deletion, bound to the flags below and false unless given.
bool deleteDeep = false;
bool deleteWithInput = false;
bool deleteMark = false;
bool deleteUnlink = false;

// Each set switch counts as 1, so --deep with --mark gives 2 and is refused.
int countNoOfFlagsSet() { return int{deleteDeep} + int{deleteWithInput} + int{deleteMark} + int{deleteUnlink}; }

support::Err deleteProjectSample(support::cli::Command&, const support::cli::ArgList& args) {
  // Both checks come before the client is created, so a missing or ambiguous choice sends nothing
  // to the service.
  const int set = countNoOfFlagsSet();
  if (set == 0)
    return support::Error("Please use a flag --deep, --with-input, or --unlink to indicate the method of deletion.");
  if (set > 1) return support::Error("There can only be 1 flag defined.");
  const sdk::ProjectSampleApiService& samples = *NewConsoleClient()->ProjectSampleApi;
  const std::string& sampleId = args[0];
  sdk::ApiResponse reply;
  // Exactly one switch is true here, so the order of the branches does not matter and the last
  // else can only mean deleteUnlink. A further switch needs its own branch and a place in the
  // count, or it would end up in that else.
  if (deleteDeep) {
    reply = samples.DeepDeleteSample(nullptr, ProjectId, sampleId).Execute();
  } else if (deleteWithInput) {
    reply = samples.DeleteSampleWithInput(nullptr, ProjectId, sampleId).Execute();
  } else if (deleteMark) {
    reply = samples.MarkSampleDeleted(nullptr, ProjectId, sampleId).Execute();
  } else {
    reply = samples.DeleteAndUnlinkSample(nullptr, ProjectId, sampleId).Execute();
  }
  return utils::HandleApiErr(reply.response.get(), reply.err);
}

}  // namespace

void defineProjectSamplesDelete(support::cli::Command& cmd) {
  cmd.Long =
      "This command deletes a sample from a project. The different flags indicate the way they are deleted. Only 1 "
      "flag can be used.";
  cmd.RunE = deleteProjectSample;
  auto& f = cmd.Flags();
  f.BoolVar(&deleteDeep, "deep", false,
            "Delete the entire sample: sample and linked files will be deleted from your project.");
  f.BoolVar(&deleteWithInput, "with-input", false,
            "Delete the sample as well as its input data: sample is deleted from your project, the input files and "
            "pipeline output folders are still present in the project but will not be available for linking to a new "
            "sample.");
  f.BoolVar(&deleteMark, "mark", false, "Mark a sample as deleted.");
  f.BoolVar(&deleteUnlink, "unlink", false,
            "Unlinking the sample: sample is deleted and files are unlinked and available again for linking to "
            "another sample.");
}

}  // namespace veskv2::cmd::vesk
