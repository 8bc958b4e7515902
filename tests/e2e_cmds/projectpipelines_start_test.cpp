// projectpipelines start cwl, cwljson, nextflow and nextflowjson: the
// requests in order, the activation-code search and creation bodies as the
// service receives them (absent, null and empty kept apart), the failures,
// and the printed analysis.
#include <nlohmann/json.hpp>

#include "e2e_cmds/cmds_fixture.h"

namespace cmdse2e {
namespace {

using json = nlohmann::json;
using testsupport::FakeReply;

// A well-formed UUID that is never stored as a pipeline. It shows that an unmatched UUID passes
// through as an id, while an unmatched word such as "nope" is refused.
const std::string kOther = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";
// What a creation carries when no tag flag is given: all three lists present and empty, neither
// absent nor null.
const std::string kTags = R"({"technicalTags":[],"userTags":[],"referenceTags":[]})";

// Runs start commands against the fakes: store and catalogue hold the seeded records, rest keeps
// the requests received. A test runs a command through Start or StartWith, then compares the
// printed text, the request order from Sent and the bodies from BodyOf. Requests pile up across
// runs within a test, so a test that loops over cases clears them first; otherwise Sent would list
// earlier runs and BodyOf would find more than one match.
class StartPipelineTest : public CmdsTest {
 protected:
  void SetUp() override {
    CmdsTest::SetUp();
    // The code differs from the id on purpose: tests pass "dragen" and expect kDragen in the
    // bodies, so a command that sent the code unresolved would fail.
    store.AddPipelineJson(R"({"id":")" + kDragen + R"(","code":"dragen"})");
    store.AddPipelineJson(R"({"id":"pl-nf","code":"nf-core"})");
    store.LinkPipeline("p-1", kDragen);
    store.LinkPipeline("p-1", "pl-nf");
    store.LinkPipeline("p-bare", "pl-nf");
    // The names are capitalised while the tests ask for "small" and "LARGE", so the storage lookup
    // has to ignore case.
    catalogue.AddProjectAnalysisStorageJson(R"({"id":"as-s","name":"Small"})");
    catalogue.AddProjectAnalysisStorageJson(R"({"id":"as-l","name":"Large"})");
  }

  // A start command in project p-1 with a user reference and a storage size.
  testsupport::RunResult Start(const std::string& kind, std::vector<std::string> args) {
    // The caller's args follow the kind directly, so their first element is the pipeline word. The
    // project flag goes last; a test that needs another project or none must call Run itself.
    std::vector<std::string> all = {"projectpipelines", "start", kind};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {"--project-id", "p-1"});
    return Run(all);
  }
  testsupport::RunResult StartWith(const std::string& kind, std::vector<std::string> args) {
    // Supplies the flags that every kind requires. A test that wants a different reference or size
    // uses Start instead, so that neither flag is given twice.
    args.insert(args.end(), {"--user-reference", "run-1", "--storage-size", "small"});
    return Start(kind, std::move(args));
  }

  // The service requests but the token fetch, as "METHOD path".
  std::vector<std::string> Sent() const {
    // The shared kApi prefix is cut off by its length, so expected lists can be written as "GET
    // /projects/p-1/pipelines".
    std::vector<std::string> out;
    for (const auto& r : ServiceRequests()) out.push_back(r.method + " " + r.path.substr(kApi.size()));
    return out;
  }

  // The body of the one request to a path, parsed.
  json BodyOf(const std::string& apiPath) const {
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns json. With no request at all the result is null, so the caller's
    // comparison fails too instead of reading an empty list.
    auto requests = To("POST", apiPath);
    EXPECT_EQ(requests.size(), 1u) << apiPath;
    if (requests.empty()) return json();
    return json::parse(requests.back().body);
  }
};

// The order follows the data: the first answer turns the code into a pipeline id, the search needs
// that id, and the creation needs both the search's activation code and the storage's id.
const std::vector<std::string> kCwlRequests = {"GET /projects/p-1/pipelines",
                                               "POST /activationCodes:findBestMatchingForCwl",
                                               "GET /projects/p-1/analysisStorages", "POST /projects/p-1/analysis:cwl"};
const std::vector<std::string> kNextflowRequests = {
    "GET /projects/p-1/pipelines", "POST /activationCodes:findBestMatchingForNextflow",
    "GET /projects/p-1/analysisStorages", "POST /projects/p-1/analysis:nextflow"};

TEST_F(StartPipelineTest, EachKindNamesItsMissingRequiredFlags) {
  // The message lists just the flags that are missing, in alphabetical order. The type-input flag
  // is required by cwl alone.
  const std::pair<std::string, std::string> cases[] = {
      {"cwl", R"(required flag(s) "storage-size", "type-input", "user-reference" not set)"},
      {"cwljson", R"(required flag(s) "storage-size", "user-reference" not set)"},
      {"nextflow", R"(required flag(s) "storage-size", "user-reference" not set)"},
      {"nextflowjson", R"(required flag(s) "storage-size", "user-reference" not set)"},
  };
  for (const auto& [kind, message] : cases) {
    // The pipeline word is given so that the argument count is right and the missing flags are
    // what gets reported.
    auto r = Start(kind, {"dragen"});
    EXPECT_EQ(r.status, 1) << kind;
    EXPECT_EQ(r.out, message + "\n");
  }
  auto r = Start("cwl", {"dragen", "--user-reference", "x", "--storage-size", "s"});
  EXPECT_EQ(r.out, "required flag(s) \"type-input\" not set\n");
  // The word count comes before the missing project.
  r = Run({"projectpipelines", "start", "nextflow"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "accepts 1 arg(s), received 0\n");
  // Here the word count and the required flags are in order, leaving the project as the one thing
  // missing. Run is used because Start would add it.
  r = Run({"projectpipelines", "start", "nextflow", "dragen", "--user-reference", "x", "--storage-size", "s"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Project Id is not available.\n");
  // Requests were not cleared in this test, so this covers all the runs above: each failed before
  // asking the service for anything.
  EXPECT_TRUE(ServiceRequests().empty());
}

TEST_F(StartPipelineTest, TheStartHolderPrintsItsHelp) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"projectpipelines", "start"},
        std::vector<std::string>{"projectpipelines", "start", "--project-id", "p-1"}}) {
    auto r = Run(args);
    EXPECT_EQ(r.status, 0) << r.out;
    // rfind with position 0 can match only at the start of the text, so a result of 0 means the
    // output begins with this line. The double space belongs to the expected text.
    EXPECT_EQ(r.out.rfind("This command starts a  pipeline in the current project\n", 0), 0u) << r.out;
    for (const char* line :
         {"  cwl          Start a CWL pipeline\n", "  cwljson      Start a CWL Json pipeline\n",
          "  nextflow     Start a Nextflow pipeline\n", "  nextflowjson Start a Nextflow Json pipeline\n"}) {
      EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    }
  }
  // Requests, unlike ServiceRequests, also counts the token fetch, so printing the help must not
  // even log in.
  EXPECT_TRUE(rest.Requests().empty());
}

// Inputs with mounts, single and multi-value parameters, reference data, tags
// and the output folder: the same input goes to the search and the creation,
// which carries the search's code and the storage's id.
TEST_F(StartPipelineTest, CwlStructuredInputSearchAndCreation) {
  // The type is given in mixed case and must reach the service as STRUCTURED. The --input-json and
  // --data-id values at the end belong to the JSON type and must leave no trace in the bodies.
  auto r = StartWith("cwl", {"dragen",
                             "--type-input",
                             "Structured",
                             "--input",
                             "reads:fil.a,fil.b{/data/b},fil.c",
                             "--input",
                             "ref:fil.r{}",
                             "--parameters",
                             "multi:'a','b','c'",
                             "--parameters",
                             "quoted:'x'",
                             "--parameters",
                             "half:a','b",
                             "--parameters",
                             "no code",
                             "--parameters",
                             "url:http://h:1/p",
                             "--data-parameters",
                             "genome:fil.g",
                             "--technical-tag",
                             "t1",
                             "--user-tag",
                             "u,1",
                             "--user-tag",
                             "u2",
                             "--reference-tag",
                             "r1",
                             "--output-parent-folder",
                             "fol.out",
                             "--idempotency-key",
                             "key-1",
                             "--input-json",
                             "{\"ignored\":true}",
                             "--data-id",
                             "fil.ignored"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Sent(), kCwlRequests);
  const json input = json::parse(R"({
    "inputs": [
      {"dataIds": ["fil.a", "fil.b", "fil.c"], "mounts": [{"dataId": "fil.b", "mountPath": "/data/b"}],
       "parameterCode": "reads"},
      {"dataIds": ["fil.r"], "mounts": [{"dataId": "fil.r", "mountPath": ""}], "parameterCode": "ref"}],
    "objectType": "STRUCTURED",
    "parameters": [
      {"code": "multi", "multiValue": ["a", "b", "c"]},
      {"code": "quoted", "value": "'x'"},
      {"code": "half", "multiValue": ["a", "b"]},
      {"code": "", "value": "no code"},
      {"code": "url", "value": "http://h:1/p"}],
    "referenceDataParameters": [{"parameterCode": "genome", "referenceDataId": "fil.g"}]})");
  // The search gets the input, pipeline and project only; tags, storage and output folder first
  // appear in the creation.
  EXPECT_EQ(BodyOf("/activationCodes:findBestMatchingForCwl"),
            json({{"analysisInput", input}, {"pipelineId", kDragen}, {"projectId", "p-1"}}));
  // The fake's activation code is "acd-" plus the pipeline id, so this value shows that the
  // search's answer was carried over. The tag "u,1" stays one tag: tag values are not split at
  // commas.
  EXPECT_EQ(BodyOf("/projects/p-1/analysis:cwl"),
            json({{"activationCodeDetailId", "acd-" + kDragen},
                  {"analysisInput", input},
                  {"analysisStorageId", "as-s"},
                  {"outputParentFolderId", "fol.out"},
                  {"pipelineId", kDragen},
                  {"tags", {{"referenceTags", {"r1"}}, {"technicalTags", {"t1"}}, {"userTags", {"u,1", "u2"}}}},
                  {"userReference", "run-1"}}));
  auto create = To("POST", "/projects/p-1/analysis:cwl");
  ASSERT_EQ(create.size(), 1u);
  // Comparing the full list of values also catches a header sent twice.
  EXPECT_EQ(create[0].HeaderValues("Idempotency-Key"), std::vector<std::string>{"key-1"});
}

// Nothing but the required flags: inputs null for cwl, an empty list for
// nextflow; empty parameter lists and tag lists; no output folder; the key
// header sent empty.
TEST_F(StartPipelineTest, StructuredKindsWithOnlyTheRequiredFlags) {
  struct Case {
    std::string kind;
    std::vector<std::string> flags;
    std::vector<std::string> sent;
    std::string search;
    std::string create;
    std::string input;
    std::string contentType;  // of the creation
  };
  // Besides the inputs, the two kinds differ in that nextflow sends no objectType and posts its
  // creation with a versioned content type of its own.
  const Case cases[] = {
      {"cwl",
       {"--type-input", "STRUCTURED"},
       kCwlRequests,
       "/activationCodes:findBestMatchingForCwl",
       "/projects/p-1/analysis:cwl",
       R"({"objectType":"STRUCTURED","inputs":null,"parameters":[],"referenceDataParameters":[]})",
       "application/json"},
      {"nextflow",
       {},
       kNextflowRequests,
       "/activationCodes:findBestMatchingForNextflow",
       "/projects/p-1/analysis:nextflow",
       R"({"inputs":[],"parameters":[],"referenceDataParameters":[]})",
       "application/vnd.quorvane.v4+json"},
  };
  for (const Case& c : cases) {
    // Without this the second case would still see the requests of the first.
    rest.ClearRequests();
    std::vector<std::string> args = {"dragen"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = StartWith(c.kind, args);
    ASSERT_EQ(r.status, 0) << c.kind << r.out;
    EXPECT_EQ(Sent(), c.sent);
    const json input = json::parse(c.input);
    EXPECT_EQ(BodyOf(c.search), json({{"analysisInput", input}, {"pipelineId", kDragen}, {"projectId", "p-1"}}))
        << c.kind;
    // The whole object is compared, so an outputParentFolderId sent as null or as an empty string
    // would fail here; the key has to be absent.
    EXPECT_EQ(BodyOf(c.create), json({{"activationCodeDetailId", "acd-" + kDragen},
                                      {"analysisInput", input},
                                      {"analysisStorageId", "as-s"},
                                      {"pipelineId", kDragen},
                                      {"tags", json::parse(kTags)},
                                      {"userReference", "run-1"}}))
        << c.kind;
    auto create = To("POST", c.create);
    ASSERT_EQ(create.size(), 1u);
    // A list holding one empty string means the header was sent without a value; a header left out
    // would give an empty list.
    EXPECT_EQ(create[0].HeaderValues("Idempotency-Key"), std::vector<std::string>{""}) << c.kind;
    EXPECT_EQ(create[0].Header("Content-Type").value_or(""), c.contentType) << c.kind;
  }
}

TEST_F(StartPipelineTest, NextflowInputsAndParameters) {
  auto r = StartWith("nextflow", {"nf-core", "--input", "reads:fil.1{sub/dir},fil.2", "--parameters", "n:5",
                                  "--data-parameters", "db:fil.db", "--data-parameters", "nocolon"});
  ASSERT_EQ(r.status, 0) << r.out;
  // The mount path "sub/dir" goes through as written although it is relative, and the parameter
  // value 5 stays a string. As with parameters, a data parameter without a colon gets an empty
  // code.
  const json input = json::parse(R"({
    "inputs": [{"dataIds": ["fil.1", "fil.2"], "mounts": [{"dataId": "fil.1", "mountPath": "sub/dir"}],
                "parameterCode": "reads"}],
    "parameters": [{"code": "n", "value": "5"}],
    "referenceDataParameters": [{"parameterCode": "db", "referenceDataId": "fil.db"},
                                {"parameterCode": "", "referenceDataId": "nocolon"}]})");
  EXPECT_EQ(BodyOf("/activationCodes:findBestMatchingForNextflow")["analysisInput"], input);
  json create = BodyOf("/projects/p-1/analysis:nextflow");
  // Indexing a json that is not const adds a missing key as null, so an absent field shows up as a
  // failed comparison rather than an exception.
  EXPECT_EQ(create["analysisInput"], input);
  EXPECT_EQ(create["activationCodeDetailId"], "acd-pl-nf");
  EXPECT_EQ(create["pipelineId"], "pl-nf");
}

// JSON input: the text as it stands, the data ids with their mounts; without
// --data-id the ids go as null and no mounts; the structured flags are ignored.
TEST_F(StartPipelineTest, CwlJsonInput) {
  struct Case {
    std::vector<std::string> flags;
    std::string input;
  };
  // The first text has words after the closing brace and is not valid JSON, so a command that
  // parsed it would fail or change it. Just fil.b has a mount, so the mounts list holds one entry
  // for two ids; in the second case no id has one and the mounts key is absent. A missing
  // --input-json is sent as an empty string.
  const Case cases[] = {
      {{"--type-input", "json", "--input-json", R"({"reads": [1, 2]} trailing)", "--data-id", "fil.a", "--data-id",
        "fil.b{/m/b}", "--input", "ignored:fil.x", "--parameters", "p:v"},
       R"({"objectType":"JSON","inputJson":"{\"reads\": [1, 2]} trailing","dataIds":["fil.a","fil.b"],)"
       R"("mounts":[{"dataId":"fil.b","mountPath":"/m/b"}]})"},
      {{"--type-input", "JSON", "--data-id", "fil.a"}, R"({"objectType":"JSON","inputJson":"","dataIds":["fil.a"]})"},
      {{"--type-input", "Json"}, R"({"objectType":"JSON","inputJson":"","dataIds":null})"},
  };
  for (const Case& c : cases) {
    rest.ClearRequests();
    std::vector<std::string> args = {kOther};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = StartWith("cwl", args);
    ASSERT_EQ(r.status, 0) << r.out;
    const json input = json::parse(c.input);
    EXPECT_EQ(BodyOf("/activationCodes:findBestMatchingForCwl")["analysisInput"], input);
    json create = BodyOf("/projects/p-1/analysis:cwl");
    EXPECT_EQ(create["analysisInput"], input);
    // A UUID that is no code of the project is taken as the id.
    EXPECT_EQ(create["pipelineId"], kOther);
    EXPECT_EQ(create["activationCodeDetailId"], "acd-" + kOther);
  }
}

TEST_F(StartPipelineTest, AnInputTypeOtherThanStructuredOrJsonFailsBeforeTheSearch) {
  auto r = StartWith("cwl", {"dragen", "--type-input", "xml"});
  EXPECT_EQ(r.status, 1);
  // The type is upper-cased before it is checked, hence XML for xml. Errors found once the command
  // has begun talking to the service follow the HTTP prefix; the flag and argument errors tested
  // above print without it.
  EXPECT_EQ(r.out, HTTP + "Value : XML. input type can only contain the values 'STRUCTURED','JSON'\n");
  EXPECT_EQ(Sent(), std::vector<std::string>{"GET /projects/p-1/pipelines"});
}

// Fields, then data fields, in order; groups by id with their entries in
// ascending index order, --group values before --group-data values.
TEST_F(StartPipelineTest, JsonKindsSendFieldsAndGroups) {
  // Field values split at commas, and "single:" gives one empty string, not an empty list. Here
  // fil.2{} sends no mountPath at all, unlike the empty path of the structured cwl input. The
  // indexes 1, 01 and +1 all mean 1 and share one entry; with -4 and 2 they give the order h, then
  // f, a, b, then f. The index itself is not sent. Dots after the colon belong to the value, as in
  // fil.with.dots.
  const json values = json::parse(R"({
    "fields": [
      {"id": "fieldB", "values": ["value1", "value2"]},
      {"id": "single", "values": [""]},
      {"dataValues": [{"dataId": "fil.1", "mountPath": "/mnt/1"}, {"dataId": "fil.2"}, {"dataId": "fil.3"}],
       "id": "fd"}],
    "groups": [
      {"id": "a", "values": [{"values": [{"dataValues": [{"dataId": "fil.with.dots"}], "id": "x"}]}]},
      {"id": "g", "values": [
        {"values": [{"id": "h", "values": ["neg"]}]},
        {"values": [{"id": "f", "values": ["w"]}, {"id": "a", "values": ["x"]},
                    {"dataValues": [{"dataId": "fil.y"}], "id": "b"}]},
        {"values": [{"id": "f", "values": ["v"]}]}]}]})");
  // The command word is all lower case, while the operation in the request path is in camel case.
  const std::pair<std::string, std::string> kinds[] = {{"cwljson", "cwlJson"}, {"nextflowjson", "nextflowJson"}};
  for (const auto& [kind, operation] : kinds) {
    rest.ClearRequests();
    auto r = StartWith(
        kind, {"dragen", "--field", "fieldB:value1,value2", "--field-data", "fd:fil.1{/mnt/1},fil.2{},fil.3", "--field",
               "single:", "--group", "g.2.f:v", "--group", "g.1.f:w", "--group-data", "g.01.b:fil.y", "--group",
               "g.+1.a:x", "--group-data", "a.1.x:fil.with.dots", "--group", "g.-4.h:neg"});
    ASSERT_EQ(r.status, 0) << kind << r.out;
    // The JSON kinds make no activation-code search, so the storage lookup directly follows the
    // pipeline lookup.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"GET /projects/p-1/pipelines", "GET /projects/p-1/analysisStorages",
                                                "POST /projects/p-1/analysis:" + operation}));
    EXPECT_EQ(BodyOf("/projects/p-1/analysis:" + operation), json({{"analysisStorageId", "as-s"},
                                                                   {"inputFormValues", values},
                                                                   {"pipelineId", kDragen},
                                                                   {"tags", json::parse(kTags)},
                                                                   {"userReference", "run-1"}}))
        << kind;
  }
}

TEST_F(StartPipelineTest, JsonKindsWithoutFormFlagsSendNullFieldsAndNoGroups) {
  auto r = StartWith("nextflowjson", {"nf-core", "--output-parent-folder", "fol.1", "--idempotency-key", "k"});
  ASSERT_EQ(r.status, 0) << r.out;
  json body = BodyOf("/projects/p-1/analysis:nextflowJson");
  // The two empty cases differ: fields is null but groups is an empty list.
  EXPECT_EQ(body["inputFormValues"], json::parse(R"({"fields":null,"groups":[]})"));
  EXPECT_EQ(body["outputParentFolderId"], "fol.1");
  // contains is needed here, since indexing the key would add it to the body as null and could not
  // tell absent from null.
  EXPECT_FALSE(body.contains("activationCodeDetailId"));
  EXPECT_EQ(To("POST", "/projects/p-1/analysis:nextflowJson")[0].HeaderValues("Idempotency-Key"),
            std::vector<std::string>{"k"});
}

// A bad group text fails after the pipeline lookup and before the storage
// lookup; --group texts are checked before --group-data texts.
TEST_F(StartPipelineTest, GroupTextErrors) {
  struct Case {
    std::vector<std::string> flags;
    std::string error;
  };
  // The part before the colon must have the form id.index.field. With two parts, as in g.f, the
  // whole text is reported; with three, just the index. An empty index or one with trailing
  // letters, such as 2x, is no integer, while twenty nines are digits but exceed 64 bits and get
  // their own message. In the sixth case --group-data comes first on the command line, yet the
  // error names the index i of the --group text.
  const Case cases[] = {
      {{"--group", "g.f:v"}, "Illegal flag : g.f:v"},
      {{"--group-data", "nodots"}, "Illegal flag : nodots"},
      {{"--group", "g.index1.f:v"}, "Group index is not an integer : index1"},
      {{"--group", "g..f:v"}, "Group index is not an integer : "},
      {{"--group", "g.1.f:v", "--group-data", "g.2x.f:fil.1"}, "Group index is not an integer : 2x"},
      {{"--group-data", "g.f", "--group", "h.i.f:v"}, "Group index is not an integer : i"},
      {{"--group", "g.99999999999999999999.f:v"}, "Group index out of range : 99999999999999999999"},
  };
  for (const Case& c : cases) {
    for (const std::string kind : {"cwljson", "nextflowjson"}) {
      rest.ClearRequests();
      std::vector<std::string> args = {"dragen"};
      args.insert(args.end(), c.flags.begin(), c.flags.end());
      auto r = StartWith(kind, args);
      EXPECT_EQ(r.status, 1) << kind;
      EXPECT_EQ(r.out, HTTP + c.error + "\n") << kind;
      // The pipeline lookup is the single request: neither the storages nor the creation is
      // reached.
      EXPECT_EQ(Sent(), std::vector<std::string>{"GET /projects/p-1/pipelines"});
    }
  }
}

// Each failure ends the command with its line and creates nothing.
TEST_F(StartPipelineTest, FailuresStopBeforeTheCreation) {
  struct Case {
    std::string name;
    // The first word is the kind, which Start takes separately; the rest are its arguments,
    // beginning with the pipeline.
    std::vector<std::string> args;
    std::string scriptPath;  // a route answered with a problem, or none
    std::string error;
    std::vector<std::string> sent;
  };
  // The line that a refused request prints, built from the status, title, detail and reference
  // that the scripted reply carries.
  const std::string problem = "403 Forbidden : Forbidden : no slots (ref. r-9)";
  // The sent list of each case ends with the request that failed, or with the last one made before
  // the command itself gave up, so it shows how far the chain ran.
  const Case cases[] = {
      {"unknown code",
       {"cwl", "nope", "--type-input", "JSON"},
       "",
       "Code does not exist or pipeline id has invalid format",
       {"GET /projects/p-1/pipelines"}},
      {"cwl search refused",
       {"cwl", "dragen", "--type-input", "JSON"},
       "/activationCodes:findBestMatchingForCwl",
       problem,
       {"GET /projects/p-1/pipelines", "POST /activationCodes:findBestMatchingForCwl"}},
      {"nextflow search refused",
       {"nextflow", "dragen"},
       "/activationCodes:findBestMatchingForNextflow",
       problem,
       {"GET /projects/p-1/pipelines", "POST /activationCodes:findBestMatchingForNextflow"}},
      {"unknown storage after the search",
       {"cwl", "dragen", "--type-input", "JSON", "--storage-size", "huge"},
       "",
       "No storage-size found for value : huge",
       {"GET /projects/p-1/pipelines", "POST /activationCodes:findBestMatchingForCwl",
        "GET /projects/p-1/analysisStorages"}},
      {"storage lookup refused",
       {"cwljson", "dragen"},
       "/projects/{projectId}/analysisStorages",
       problem,
       {"GET /projects/p-1/pipelines", "GET /projects/p-1/analysisStorages"}},
      {"creation refused",
       {"nextflowjson", "dragen"},
       "/projects/{projectId}/analysis:nextflowJson",
       problem,
       std::vector<std::string>{"GET /projects/p-1/pipelines", "GET /projects/p-1/analysisStorages",
                                "POST /projects/p-1/analysis:nextflowJson"}},
  };
  for (const Case& c : cases) {
    rest.ClearRequests();
    if (!c.scriptPath.empty()) {
      // Of the routes scripted here the storage lookup is the one GET; both searches and the
      // creation are POSTs.
      const std::string method = c.scriptPath.find("analysisStorages") != std::string::npos ? "GET" : "POST";
      // Project routes are scripted by their pattern, with {projectId} left in place. The refusal
      // must not outlast its case: the unknown storage case runs the same cwl search again and
      // needs it to succeed.
      rest.Script(method, kApi + c.scriptPath, {FakeReply::Problem(403, "Forbidden", "no slots", "r-9")});
    }
    std::vector<std::string> args(c.args.begin() + 1, c.args.end());
    args.insert(args.end(), {"--user-reference", "run-1"});
    // The default size is added only if the case brings none, so that "huge" reaches the lookup as
    // the sole value.
    if (std::find(args.begin(), args.end(), "--storage-size") == args.end()) {
      args.insert(args.end(), {"--storage-size", "small"});
    }
    auto r = Start(c.args[0], args);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, HTTP + c.error + "\n") << c.name;
    EXPECT_EQ(Sent(), c.sent) << c.name;
  }
  // A project without pipelines fails also for a UUID.
  auto r = Run({"projectpipelines", "start", "cwljson", kOther, "--user-reference", "x", "--storage-size", "small",
                "--project-id", "p-none"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, HTTP + "No pipelines found for project p-none\n");
}

// The created analysis is printed whole in the output format.
TEST_F(StartPipelineTest, PrintsTheCreatedAnalysis) {
  auto r = StartWith("cwljson", {"dragen", "--user-tag", "u1", "-o", "json"});
  ASSERT_EQ(r.status, 0) << r.out;
  // The prefix comes before the analysis and is not JSON, so it has to be there and be cut off
  // before parsing.
  ASSERT_EQ(r.out.rfind(HTTP, 0), 0u) << r.out;
  json printed = json::parse(r.out.substr(HTTP.size()));
  ASSERT_TRUE(printed.contains("id")) << r.out;
  // The printed id is used to fetch the stored record, which shows that the output describes an
  // analysis that was really created. The check on the next line must stop the test, because the
  // result is dereferenced after it.
  auto stored = store.AnalysisJson("p-1", printed["id"].get<std::string>());
  ASSERT_TRUE(stored);
  json want = json::parse(*stored);
  // The fake's pipeline holds only its id; the record prints its other fields empty.
  EXPECT_EQ(printed["pipeline"]["id"], kDragen);
  // The printed pipeline has more fields than the stored one and would never compare equal, so its
  // id is checked on its own above.
  want.erase("pipeline");
  // Only the stored keys are walked; the output may hold further fields without failing.
  for (const auto& [key, value] : want.items()) EXPECT_EQ(printed[key], value) << key << "\n" << r.out;
  EXPECT_EQ(printed["tags"]["userTags"], json({"u1"}));
  // Parsing hides the layout, so the raw text is searched to show that the JSON is indented with a
  // tab.
  EXPECT_NE(r.out.find("\n\t\"id\": "), std::string::npos) << r.out;

  // The same result without -o, from the other JSON kind and with the size in capitals: the
  // default output must show the field name and its value.
  r = Start("nextflowjson", {"dragen", "--user-reference", "run-2", "--storage-size", "LARGE"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("userReference"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("run-2"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace cmdse2e
