#pragma once
// What the four analysis starts share: their common flags, the input records
// built from the flag values, the input-form fields and groups of the JSON
// kinds, and the part of the creation body that all kinds fill alike.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/root.h"
#include "sdk/model_activation.h"
#include "sdk/model_analysis.h"
#include "sdk/model_launch.h"
#include "support/cli/cli.h"
#include "support/common/error.h"
#include "veskcommands/listing.h"
#include "veskcommands/projectspipeline.h"

namespace veskv2::cmd::vesk {

// The values of the command line; one command runs per process.
extern std::string userReference;
extern std::string outputParentFolderId;
extern std::string idempotencyKey;
extern std::string typeInput;
extern std::string inputJSON;
extern std::vector<std::string> dataInput;
extern std::vector<std::string> analysisParameters;
extern std::vector<std::string> referenceDataParameters;
extern std::vector<std::string> dataIdsRaw;
extern std::vector<std::string> pipelineField;
extern std::vector<std::string> pipelineFieldData;
extern std::vector<std::string> pipelineGroup;
extern std::vector<std::string> pipelineGroupData;

// The allowed values of --type-input, in this order (made at first use, not at start-up).
const std::vector<std::string>& typeInputList();

// The long text of the JSON kinds: "CWL Json" or "Nextflow Json", and the
// blanks before "See".
std::string startJsonLongText(std::string_view kind, std::string_view blanks);

// --user-reference, the three tag flags and --storage-size (with its help).
void addStartHeadFlags(support::cli::Command& cmd, std::string_view storageSizeHelp);
// --input, --parameters and --data-parameters of cwl and nextflow.
void addStructuredInputFlags(support::cli::Command& cmd);
// --output-parent-folder and --idempotency-key.
void addStartTailFlags(support::cli::Command& cmd);
// --field, --field-data, --group and --group-data of the JSON kinds.
void addInputFormFlags(support::cli::Command& cmd);

// ---- structured inputs (cwl STRUCTURED, nextflow)

// One data input per --input text (code:dataId,dataId{mount},...), in order.
std::vector<sdk::AnalysisDataInput> analysisDataInputs(const std::vector<std::string>& texts);
// One parameter per --parameters text: code:value, or code:'a','b' as a multi-value.
std::vector<sdk::AnalysisParameterInput> analysisParameterInputs(const std::vector<std::string>& texts);
// One reference-data parameter per --data-parameters text (parameterCode:referenceDataId).
std::vector<sdk::AnalysisReferenceDataParameter> analysisReferenceDataParameters(const std::vector<std::string>& texts);

// ---- input-form values (cwljson, nextflowjson)

// id:value,value,... as field values.
sdk::InputFormFieldValues getInputFormFieldValueForField(std::string_view pipelineField);
// id:dataId{mount},dataId,... as data values; an empty mount path is left out.
sdk::InputFormFieldValues getInputFormFieldValueForFieldData(std::string_view pipelineFieldData);
// The --field texts, then the --field-data texts; absent when there are none.
sdk::List<sdk::InputFormFieldValues> getInputFormFieldValues(const std::vector<std::string>& localPipelineFields,
                                                             const std::vector<std::string>& localPipelineFieldData);

struct GroupFlag {
  std::string groupId;
  int64_t index = 0;
  std::string rest;  // the field text after "<id>.<index>."
};
// <id>.<index>.<field text> with a decimal index (an optional sign and digits).
support::Result<GroupFlag> fetchGroupIdAndIndexFromFlag(std::string_view flag);

// Group id (byte order) to index (ascending) to the field values of that
// entry: those of the --group texts in order, then those of the --group-data
// texts. The first text that does not parse, --group texts first, is the error.
using GroupEntries = std::map<std::string, std::map<int64_t, std::vector<sdk::InputFormFieldValues>>>;
support::Result<GroupEntries> getGroupWithSortedEntriesPerGroup(const std::vector<std::string>& groups,
                                                                const std::vector<std::string>& groupData);

// The groups of the --group and --group-data texts, in byte order of their
// ids, so that one command line always gives one body; an empty list for none.
support::Result<sdk::List<sdk::InputFormGroup>> createGroupsFromGroupFlags(
    const std::vector<std::string>& localPipelineFields, const std::vector<std::string>& localPipelineFieldData);

// The input-form values of the JSON kinds (Values: CwlJsonAnalysisInput or
// NextflowJsonAnalysisInput): fields absent when none are given, groups always.
template <class Values>
support::Result<Values> inputFormValues() {
  auto groups = createGroupsFromGroupFlags(pipelineGroup, pipelineGroupData);
  if (!groups) return groups.error();
  Values values;
  values.SetFields(getInputFormFieldValues(pipelineField, pipelineFieldData));
  values.SetGroups(std::move(*groups));
  return values;
}

// ---- the creation body

// The tags of the body: the three lists always, empty for a flag not given.
sdk::CreateAnalysisTag createAnalysisTag();

// Fills what every creation body carries besides reference, pipeline and
// input: the tags, the output folder when given, and the analysis storage
// that --storage-size names in the current project (the one request here).
template <class Body>
support::Err fillCreateAnalysis(Body& body) {
  body.SetTags(createAnalysisTag());
  if (!outputParentFolderId.empty()) body.SetOutputParentFolderId(outputParentFolderId);
  auto storage = fetchStorageIdFromName(storageSize, ProjectId);
  if (!storage) return storage.error();
  body.SetAnalysisStorageId(storage->GetId());
  return std::nullopt;
}

// The reply of a creation printed in the output format, or its error.
inline support::Err printCreatedAnalysis(sdk::ApiResult<sdk::AnalysisV4> reply) {
  return printRecord(recordOf(std::move(reply)));
}

// The activation code that the service finds best for an input, and that input.
template <class Input>
struct ActivationMatch {
  sdk::ActivationCodeDetail detail;
  Input input;
};

// Searches (a Search record sent by send) the best activation code for input
// in the current project and pipelineId.
template <class Search, class Input, class Send>
support::Result<ActivationMatch<Input>> findBestMatchingActivationCode(Input input, Send send) {
  Search search;
  search.SetProjectId(ProjectId);
  search.SetPipelineId(pipelineId);
  search.SetAnalysisInput(input);
  auto detail = recordOf(send(std::move(search)));
  if (!detail) return detail.error();
  return ActivationMatch<Input>{std::move(*detail), std::move(input)};
}

// The creation of cwl and nextflow: the body (made by newBody) for pipelineId
// with the match's input and code and the common part, then send's reply printed.
template <class Input, class Body, class Send>
support::Err createWithActivationCode(support::Result<ActivationMatch<Input>> match,
                                      Body (*newBody)(std::string, std::string, Input), Send send) {
  if (!match) return match.error();
  Body body = newBody(userReference, pipelineId, std::move(match->input));
  body.SetActivationCodeDetailId(match->detail.GetId());
  if (support::Err e = fillCreateAnalysis(body)) return e;
  return printCreatedAnalysis(send(std::move(body)));
}

// The run of a JSON kind: the pipeline of the word, the input-form values,
// the body (made by newBody) with its common part, then send's creation reply
// printed.
template <class Values, class Body, class Send>
support::Err startInputFormPipeline(const std::string& pipelineWord, Body (*newBody)(std::string, std::string, Values),
                                    Send send) {
  auto id = fetchProjectPipelineIdByCodeOrId(ProjectId, pipelineWord);
  if (!id) return id.error();
  auto values = inputFormValues<Values>();
  if (!values) return values.error();
  Body body = newBody(userReference, std::move(*id), std::move(*values));
  if (support::Err e = fillCreateAnalysis(body)) return e;
  return printCreatedAnalysis(send(std::move(body)));
}

}  // namespace veskv2::cmd::vesk
