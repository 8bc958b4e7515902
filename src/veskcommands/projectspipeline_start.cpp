// The analysis starts' common flags, their input records and the input-form
// fields and groups of the JSON kinds.
#include "veskcommands/projectspipeline_start.h"

#include <charconv>
#include <system_error>

#include "utils/helpers.h"

namespace veskv2::cmd::vesk {

// Targets of the flags: the add functions pass the addresses of these variables to the flag set,
// so they must live as long as the command. The handlers read them after parsing. typeInput,
// inputJSON and dataIdsRaw are bound by the cwl command itself, the others by the functions below.
std::string userReference;
std::string outputParentFolderId;
std::string idempotencyKey;
std::string typeInput;
std::string inputJSON;
std::vector<std::string> dataInput;
std::vector<std::string> analysisParameters;
std::vector<std::string> referenceDataParameters;
std::vector<std::string> dataIdsRaw;
std::vector<std::string> pipelineField;
std::vector<std::string> pipelineFieldData;
std::vector<std::string> pipelineGroup;
std::vector<std::string> pipelineGroupData;

const std::vector<std::string>& typeInputList() {
  static const std::vector<std::string> list = {"STRUCTURED", "JSON"};
  return list;
}

namespace {

// Other files reach the three tag lists only through addStartHeadFlags, which binds them, and
// createAnalysisTag, which copies them into the body.
std::vector<std::string> pipelineTechnicalTag;
std::vector<std::string> pipelineUserTag;
std::vector<std::string> referenceTag;

constexpr std::string_view documentationUrl = "https://help.veskalon.quorvane.com/cli";

// The pieces of text between the separators, all of them.
std::vector<std::string> cutAt(std::string_view text, std::string_view separator) {
  // Empty pieces are kept: with the separator ',' (quote, comma, quote) the text a','','b gives a,
  // an empty piece and b. A text without the separator comes back as one piece, so the result has
  // at least one element.
  std::vector<std::string> pieces;
  for (;;) {
    size_t at = text.find(separator);
    if (at == std::string_view::npos) {
      pieces.emplace_back(text);
      return pieces;
    }
    pieces.emplace_back(text.substr(0, at));
    // Dropping the separator with the piece is what moves the loop forward. The separator must not
    // be empty: find would then return 0 each time and nothing would be removed.
    text.remove_prefix(at + separator.size());
  }
}

// The field values of a group text's field text, read as --field or --field-data.
sdk::InputFormFieldValues groupFieldValues(std::string_view fieldText, bool data) {
  // A group text without its id and index has the same syntax as a plain field text, so both flag
  // families share their readers.
  return data ? getInputFormFieldValueForFieldData(fieldText) : getInputFormFieldValueForField(fieldText);
}

}  // namespace

std::string startJsonLongText(std::string_view kind, std::string_view blanks) {
  // The blanks go in unchanged, so the caller decides the gap between the two sentences.
  return "This command starts a " + std::string(kind) +
         " pipeline for a given pipeline id, or for a pipeline code from the current project." + std::string(blanks) +
         "See VESK CLI documentation for more information (" + std::string(documentationUrl) + ").";
}

void addStartHeadFlags(support::cli::Command& cmd, std::string_view storageSizeHelp) {
  auto& f = cmd.Flags();
  f.StringVar(&userReference, "user-reference", "", "(*) User reference");
  f.StringArrayVar(&pipelineTechnicalTag, "technical-tag", {},
                   "Technical tag. Add flag multiple times for multiple values.");
  f.StringArrayVar(&pipelineUserTag, "user-tag", {}, "User tag. Add flag multiple times for multiple values.");
  f.StringArrayVar(&referenceTag, "reference-tag", {}, "Reference tag. Add flag multiple times for multiple values.");
  // Only the name is stored here; fillCreateAnalysis turns it into a storage id once the command
  // runs.
  f.StringVar(&storageSize, "storage-size", "", storageSizeHelp);
}

void addStructuredInputFlags(support::cli::Command& cmd) {
  auto& f = cmd.Flags();
  f.StringArrayVar(&dataInput, "input", {},
                   "Enter inputs as follows : parametercode:dataId,dataId{optional-mount-path},dataId,... . Add flag "
                   "multiple times for multiple values. Mount path is optional and can be absolute and relative and "
                   "can not contain curly braces and commas.");
  f.StringArrayVar(&analysisParameters, "parameters", {},
                   "Enter single-value parameters as code:value. Enter multi-value parameters as "
                   "code:\"'value1','value2','value3'\". To add multiple values, add the flag multiple times.");
  f.StringArrayVar(&referenceDataParameters, "data-parameters", {},
                   "Enter data-parameters as follows : parameterCode:referenceDataId . Add flag multiple times for "
                   "multiple values.");
}

void addStartTailFlags(support::cli::Command& cmd) {
  auto& f = cmd.Flags();
  f.StringVar(&outputParentFolderId, "output-parent-folder", "",
              "The id of the folder in which the output folder should be created.");
  f.StringVar(&idempotencyKey, "idempotency-key", "",
              "Add a maximum 255 character idempotency key to prevent duplicate requests. The  response is retained "
              "for 7 days so the key must be unique during that timeframe.");
}

void addInputFormFlags(support::cli::Command& cmd) {
  auto& f = cmd.Flags();
  f.StringArrayVar(&pipelineField, "field", {},
                   "Fields. Add flag multiple times for multiple fields. --field fieldA:value --field "
                   "multivalueFieldB:value1,value2");
  f.StringArrayVar(&pipelineFieldData, "field-data", {},
                   "Data fields. Add flag multiple times for multiple fields. --field-data fieldA:fil.id "
                   "--field-data multivalueFieldB:fil.id1,fil.id2");
  f.StringArrayVar(&pipelineGroup, "group", {},
                   "Groups. Add flag multiple times for multiple fields in the group. --group "
                   "groupA.index1.multivalueFieldA:value1,value2 --group groupA.index1.fieldB:value --group "
                   "groupB.index1.fieldA:value --group groupB.index2.fieldA:value");
  f.StringArrayVar(&pipelineGroupData, "group-data", {},
                   "Data groups. Add flag multiple times for multiple fields in the group. --group-data "
                   "groupA.index1.multivalueFieldA:fil.id1,fil.id2 --group-data groupA.index1.fieldB:fil.id "
                   "--group-data groupB.index1.fieldA:fil.id --group-data groupB.index2.fieldA:fil.id");
}

std::vector<sdk::AnalysisDataInput> analysisDataInputs(const std::vector<std::string>& texts) {
  std::vector<sdk::AnalysisDataInput> inputs;
  inputs.reserve(texts.size());
  for (const std::string& text : texts) {
    // The text is split in two steps. From reads:id1,id2{/mnt} the first takes the code reads and
    // the values id1 and id2{/mnt}; the second separates the data ids from the mount paths.
    utils::ArrayFlagParts parts = utils::SplitArrayFlag(text);
    utils::AnalysisInputs data = utils::ParseAnalysisInputs(parts.values);
    sdk::AnalysisDataInput input;
    input.SetParameterCode(std::move(parts.key));
    input.SetDataIds(std::move(data.dataIds));
    // Mounts are set only when the parse yields some; otherwise the field of the record stays
    // untouched.
    if (data.mounts.IsPresent()) input.SetMounts(std::move(data.mounts));
    inputs.push_back(std::move(input));
  }
  return inputs;
}

std::vector<sdk::AnalysisParameterInput> analysisParameterInputs(const std::vector<std::string>& texts) {
  constexpr std::string_view multiSeparator = "','";
  std::vector<sdk::AnalysisParameterInput> parameters;
  parameters.reserve(texts.size());
  for (const std::string& text : texts) {
    utils::FlagParts parts = utils::SplitFlag(text);
    sdk::AnalysisParameterInput parameter;
    parameter.SetCode(std::move(parts.key));
    // The separator alone decides between the two forms. code:'a','b' is a multi-value, while
    // code:a,b and code:'a' have no quote-comma-quote and stay single values, with their commas
    // and quotes kept.
    if (parts.rest.find(multiSeparator) == std::string::npos) {
      parameter.SetValue(std::move(parts.rest));
    } else {
      std::string_view values = parts.rest;
      // The outer quotes go first, at most one from each end: 'a','b' becomes a','b, which cutAt
      // splits into a and b. Both quotes are optional, so a','b gives the same result. The view
      // points into parts.rest, which must stay unchanged until cutAt has copied the pieces.
      if (values.starts_with('\'')) values.remove_prefix(1);
      if (values.ends_with('\'')) values.remove_suffix(1);
      parameter.SetMultiValue(cutAt(values, multiSeparator));
    }
    parameters.push_back(std::move(parameter));
  }
  return parameters;
}

std::vector<sdk::AnalysisReferenceDataParameter> analysisReferenceDataParameters(
    const std::vector<std::string>& texts) {
  std::vector<sdk::AnalysisReferenceDataParameter> parameters;
  parameters.reserve(texts.size());
  for (const std::string& text : texts) {
    // SplitFlag rather than SplitArrayFlag, because the text after the code is one id and not a
    // list.
    utils::FlagParts parts = utils::SplitFlag(text);
    sdk::AnalysisReferenceDataParameter parameter;
    parameter.SetParameterCode(std::move(parts.key));
    parameter.SetReferenceDataId(std::move(parts.rest));
    parameters.push_back(std::move(parameter));
  }
  return parameters;
}

sdk::InputFormFieldValues getInputFormFieldValueForField(std::string_view pipelineField) {
  // The parameter hides the global of the same name, so only the given text is read. That lets
  // groupFieldValues pass in the field part of a group text as well.
  utils::ArrayFlagParts parts = utils::SplitArrayFlag(pipelineField);
  sdk::InputFormFieldValues field;
  field.SetId(std::move(parts.key));
  field.SetValues(std::move(parts.values));
  return field;
}

sdk::InputFormFieldValues getInputFormFieldValueForFieldData(std::string_view pipelineFieldData) {
  utils::ArrayFlagParts parts = utils::SplitArrayFlag(pipelineFieldData);
  std::vector<sdk::InputFormData> dataValues;
  dataValues.reserve(parts.values.size());
  for (const std::string& text : parts.values) {
    // Each value may carry its own mount path: f:id1{/a},id2 gives two data records, the first
    // with the path /a and the second without one.
    utils::DataIdMountPath split = utils::SplitDataIdMountPath(text);
    sdk::InputFormData data;
    data.SetDataId(std::move(split.dataId));
    if (!split.mountPath.empty()) data.SetMountPath(std::move(split.mountPath));
    dataValues.push_back(std::move(data));
  }
  sdk::InputFormFieldValues field;
  field.SetId(std::move(parts.key));
  // Data ids go into the data values, whereas getInputFormFieldValueForField fills the plain
  // values; each reader sets just one of the two.
  field.SetDataValues(std::move(dataValues));
  return field;
}

sdk::List<sdk::InputFormFieldValues> getInputFormFieldValues(const std::vector<std::string>& localPipelineFields,
                                                             const std::vector<std::string>& localPipelineFieldData) {
  sdk::List<sdk::InputFormFieldValues> fields;
  // The two flags are collected in separate vectors, so their order relative to each other on the
  // command line is no longer known here. Order is kept within each flag, and a repeated field id
  // gives a second entry.
  for (const std::string& text : localPipelineFields) fields.PushBack(getInputFormFieldValueForField(text));
  for (const std::string& text : localPipelineFieldData) fields.PushBack(getInputFormFieldValueForFieldData(text));
  return fields;
}

support::Result<GroupFlag> fetchGroupIdAndIndexFromFlag(std::string_view flag) {
  // Called for its check alone: a malformed text returns its error, while the pieces used below
  // come from SplitGroup.
  auto idAndIndex = utils::FetchGroupIdAndIndex(flag);
  if (!idAndIndex) return idAndIndex.error();
  // Three pieces are there, so the split holds.
  auto parts = utils::SplitGroup(flag);
  if (!parts) return parts.error();

  // An optional sign, then decimal digits only.
  std::string_view number = parts->index;
  std::string_view digits = number;
  // Only one sign is taken off. For -12 digits is 12 while number keeps the minus for the
  // conversion; for +12 both become 12.
  if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
  if (number.starts_with('+')) number = digits;  // from_chars takes "-" only
  // Checking the digits first keeps the two errors apart: 12x, a lone sign and an empty index are
  // not integers, so what fails below is out of range. It also stops +-5, which from_chars would
  // accept as -5 once the plus is gone.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return support::Error("Group index is not an integer : " + parts->index);
  }
  GroupFlag out;
  // The index must fit a signed 64-bit integer: 9223372036854775807 passes and 9223372036854775808
  // is refused. Leading zeros are harmless, so 007 is 7.
  auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), out.index);
  if (ec != std::errc() || ptr != number.data() + number.size()) {
    return support::Error("Group index out of range : " + parts->index);
  }
  out.groupId = std::move(parts->groupId);
  out.rest = std::move(parts->rest);
  return out;
}

support::Result<GroupEntries> getGroupWithSortedEntriesPerGroup(const std::vector<std::string>& groups,
                                                                const std::vector<std::string>& groupData) {
  GroupEntries entries;
  for (const auto* texts : {&groups, &groupData}) {
    // The address of the list tells which reader applies, so the two arguments must be different
    // objects; one vector passed for both would be read as data in both rounds.
    const bool data = texts == &groupData;
    for (const std::string& text : *texts) {
      auto flag = fetchGroupIdAndIndexFromFlag(text);
      if (!flag) return flag.error();
      // The nested maps create a missing group or index on first use and keep both sorted. The
      // texts g.2.a:x, g.1.b:y and g.+1.c:z give group g the index 1 with b and c, then the index
      // 2 with a. A field repeated under one index is appended, not replaced.
      entries[flag->groupId][flag->index].push_back(groupFieldValues(flag->rest, data));
    }
  }
  return entries;
}

support::Result<sdk::List<sdk::InputFormGroup>> createGroupsFromGroupFlags(
    const std::vector<std::string>& localPipelineFields, const std::vector<std::string>& localPipelineFieldData) {
  auto entries = getGroupWithSortedEntriesPerGroup(localPipelineFields, localPipelineFieldData);
  if (!entries) return entries.error();
  // Starts from Empty() so that the list is present even without groups; getInputFormFieldValues
  // starts from a default-constructed list, which stays absent until something is pushed.
  auto groups = sdk::List<sdk::InputFormGroup>::Empty();
  for (auto& [groupId, indices] : *entries) {
    std::vector<sdk::InputFormGroupFieldValues> values;
    values.reserve(indices.size());
    // The index joins fields into one entry and orders the entries, but is not itself put in the
    // body: the indices 5 and 9 give the same two entries as 1 and 2.
    for (auto& [index, fields] : indices) {
      sdk::InputFormGroupFieldValues entry;
      entry.SetValues(std::move(fields));
      values.push_back(std::move(entry));
    }
    sdk::InputFormGroup group;
    // The map key is const and has to be copied; the field values can be moved, since the map is
    // local and dropped afterwards.
    group.SetId(groupId);
    group.SetValues(std::move(values));
    groups.PushBack(std::move(group));
  }
  return groups;
}

sdk::CreateAnalysisTag createAnalysisTag() {
  sdk::CreateAnalysisTag tags;
  tags.SetTechnicalTags(pipelineTechnicalTag);
  tags.SetUserTags(pipelineUserTag);
  tags.SetReferenceTags(referenceTag);
  return tags;
}

}  // namespace veskv2::cmd::vesk
