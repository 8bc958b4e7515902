// projectpipelines create cwl, cwljson, nextflow and nextflowjson: the form
// as the service receives it, the lookups before it and the replies.
#include <sys/stat.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>

#include "e2e_cmds/cmds_fixture.h"
#include "support/process.h"

namespace cmdse2e {
namespace {

using testsupport::FakeReply;
using Part = testsupport::FakeStore::FormPart;

// Runs the four projectpipelines create commands and compares the form the service receives, the
// requests sent and the text printed. CreatePipelineTest fills a fake catalogue with storages and
// Nextflow versions, which the commands look up by name. Create runs one kind in project p-1;
// Sent, Posts and store.PipelineForms then show what arrived. The storage lookup comes first, then
// the version lookup if a version is given, then the creation request, so the list of requests
// shows how far a failed command got. Expected parts are built with text and file and compared as
// the text made by show.
const std::string kCreate = kApi + "/projects/{projectId}/pipelines:";
// These routes go to rest.Script with {projectId} left as a placeholder, not filled in with p-1.
const std::string kStorages = kApi + "/projects/{projectId}/analysisStorages";
const std::string kVersions = kApi + "/pipelineLanguages/nextflow/versions";
const std::string kOctet = "application/octet-stream";

// A text part has no file name at all, which is not the same as an empty one: show prints brackets
// whenever a name is present. A file part has the octet-stream type whatever its extension.
Part text(const std::string& name, const std::string& value) { return {name, std::nullopt, "", value}; }
Part file(const std::string& name, const std::string& fileName, const std::string& content) {
  return {name, fileName, kOctet, content};
}

// Writes one entry for each part, in the order received, so comparing two results checks the order
// as well. A text part gives "code = nf", a file part "mainNextflowFile [main.nf]
// application/octet-stream = workflow {}".
std::string show(const std::vector<Part>& parts) {
  std::string out;
  for (const Part& p : parts) {
    out += p.name + (p.fileName ? " [" + *p.fileName + "]" : "") + (p.contentType.empty() ? "" : " " + p.contentType) +
           " = " + p.content + "\n";
  }
  return out;
}

class CreatePipelineTest : public CmdsTest {
 protected:
  void SetUp() override {
    CmdsTest::SetUp();
    // The tests ask for these names in other letter case, such as "small" and "LARGE", to show
    // that case is ignored.
    catalogue.AddProjectAnalysisStorageJson(R"({"id":"as-s","name":"Small"})");
    catalogue.AddProjectAnalysisStorageJson(R"({"id":"as-l","name":"Large"})");
    catalogue.AddNextflowVersionJson(R"({"id":"nf-22","name":"22.04.3","language":"NEXTFLOW"})");
    catalogue.AddNextflowVersionJson(R"({"id":"nf-e","name":"Edge","language":"NEXTFLOW"})");
    // These two names differ in case alone, so a lookup that ignores case finds both and has to
    // refuse "Dup" as ambiguous.
    catalogue.AddNextflowVersionJson(R"({"id":"nf-d1","name":"dup","language":"NEXTFLOW"})");
    catalogue.AddNextflowVersionJson(R"({"id":"nf-d2","name":"DUP","language":"NEXTFLOW"})");
  }

  // Returns the full path, so a caller can append ":filename=..." to it and pass the result as a
  // flag value.
  std::string Local(const std::string& name, const std::string& content) {
    std::string path = dir.path() + "/" + name;
    testsupport::WriteFile(path, content);
    return path;
  }

  // A create command in project p-1.
  testsupport::RunResult Create(const std::string& kind, std::vector<std::string> args,
                                std::map<std::string, std::string> env = {}) {
    std::vector<std::string> all = {"projectpipelines", "create", kind};
    all.insert(all.end(), args.begin(), args.end());
    // The project is passed as a flag because this fixture's set-up writes no session file with a
    // project.
    all.insert(all.end(), {"--project-id", "p-1"});
    return Run(all, std::move(env));
  }

  std::vector<testsupport::FakeRequest> Posts() const {
    std::vector<testsupport::FakeRequest> out;
    for (const auto& r : rest.Requests()) {
      // The colon picks out the creation operations, whose names follow "pipelines:" in the path.
      if (r.method == "POST" && r.path.find("/pipelines:") != std::string::npos) out.push_back(r);
    }
    return out;
  }

  // The service requests but the token fetch, as "METHOD path".
  std::vector<std::string> Sent() const {
    std::vector<std::string> out;
    // Cutting by length relies on the path starting with kApi; a path shorter than that would make
    // substr throw.
    for (const auto& r : ServiceRequests()) out.push_back(r.method + " " + r.path.substr(kApi.size()));
    return out;
  }

  // Minimal valid flags of each kind, with its local files.
  std::vector<std::string> MinimalFlags(const std::string& kind) {
    std::vector<std::string> flags = {"--description", "d", "--storage-size", "small"};
    // Two independent questions pick the files. "nextflowjson" contains "json" and starts with
    // "nextflow", so it gets --inputForm and --main; "cwl" does neither and gets --parameter and
    // --workflow.
    const bool json = kind.find("json") != std::string::npos;
    const bool nextflow = kind.rfind("nextflow", 0) == 0;
    if (json) {
      flags.insert(flags.end(), {"--inputForm", Local("form.json", "{\"fields\":[]}")});
    } else {
      flags.insert(flags.end(), {"--parameter", Local("params.xml", "<pd/>")});
    }
    if (nextflow) {
      flags.insert(flags.end(), {"--main", Local("main.nf", "workflow {}")});
    } else {
      flags.insert(flags.end(), {"--workflow", Local("wf.cwl", "cwlVersion: v1.2")});
    }
    return flags;
  }

  // gtest builds a new fixture object for each test, so the local files written here belong to one
  // test.
  testsupport::TempDir dir;
};

TEST_F(CreatePipelineTest, EachKindNamesItsMissingRequiredFlags) {
  // The missing flags are listed in alphabetical order, not in the order the help or the form
  // uses.
  const std::pair<std::string, std::string> cases[] = {
      {"cwl", R"(required flag(s) "description", "parameter", "storage-size", "workflow" not set)"},
      {"cwljson", R"(required flag(s) "description", "inputForm", "storage-size", "workflow" not set)"},
      {"nextflow", R"(required flag(s) "description", "main", "parameter", "storage-size" not set)"},
      {"nextflowjson", R"(required flag(s) "description", "inputForm", "main", "storage-size" not set)"},
  };
  for (const auto& [kind, message] : cases) {
    auto r = Create(kind, {"code"});
    EXPECT_EQ(r.status, 1) << kind;
    EXPECT_EQ(r.out, message + "\n");
    // With two of the four flags given, the command still fails for the files, but "description"
    // must be gone from the message.
    r = Create(kind, {"code", "--description", "d", "--storage-size", "s"});
    EXPECT_EQ(r.status, 1) << kind;
    EXPECT_EQ(r.out.find("\"description\""), std::string::npos) << r.out;
  }
  // Checked once after the loop, so it covers both runs of the four kinds: missing flags are
  // noticed before any lookup.
  EXPECT_TRUE(ServiceRequests().empty());
}

// The holder only holds the four kinds: it prints its help, with or without a project.
TEST_F(CreatePipelineTest, TheCreateHolderPrintsItsHelp) {
  // The vector type is written out because a range-for cannot deduce the element type from bare
  // nested braces.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"projectpipelines", "create"},
        std::vector<std::string>{"projectpipelines", "create", "--project-id", "p-1"}}) {
    auto r = Run(args);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.rfind("This command creates a  pipeline in the current project\n", 0), 0u) << r.out;
    for (const char* line :
         {"  cwl          Create a cwl pipeline\n", "  cwljson      Create a cwl Json pipeline\n",
          "  nextflow     Create a nextflow pipeline\n", "  nextflowjson Create a nextflow Json pipeline\n"}) {
      EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    }
  }
  // Requests also counts the token fetch that ServiceRequests leaves out, so printing help must
  // not even sign in.
  EXPECT_TRUE(rest.Requests().empty());
}

// Each kind posts to its operation with its Accept value and the parts of
// its format and language, in order; the reply is printed as it came.
TEST_F(CreatePipelineTest, EachKindPostsItsFormToItsOperation) {
  struct Case {
    std::string kind;
    std::string operation;
    std::string accept;
    std::vector<Part> tail;  // the parts after the common ones
  };
  const std::vector<Part> xml = {file("parametersXmlFile", "params.xml", "<pd/>")};
  const Part workflow = file("workflowCwlFile", "wf.cwl", "cwlVersion: v1.2");
  const Part main = file("mainNextflowFile", "main.nf", "workflow {}");
  const Part form = file("inputFormFile", "form.json", "{\"fields\":[]}");
  // The Accept version follows the form's format and not its language: the XML kinds ask for v3,
  // the JSON kinds for v4.
  const Case cases[] = {
      {"cwl", "createCwlPipeline", "application/vnd.quorvane.v3+json", {xml[0], workflow}},
      {"cwljson", "createCwlJsonPipeline", "application/vnd.quorvane.v4+json", {form, workflow}},
      {"nextflow", "createNextflowPipeline", "application/vnd.quorvane.v3+json", {xml[0], main}},
      {"nextflowjson", "createNextflowJsonPipeline", "application/vnd.quorvane.v4+json", {form, main}},
  };
  // The store keeps the pipelines of earlier rounds, so the expected number grows by one with each
  // kind.
  size_t forms = 0;
  for (const Case& c : cases) {
    rest.ClearRequests();
    std::vector<std::string> args = {"code-" + c.kind};
    auto flags = MinimalFlags(c.kind);
    args.insert(args.end(), flags.begin(), flags.end());
    auto r = Create(c.kind, args);
    ASSERT_EQ(r.status, 0) << c.kind << r.out;
    auto linked = store.ProjectPipelines("p-1");
    ASSERT_EQ(linked.size(), ++forms);
    const std::string language = c.kind.rfind("cwl", 0) == 0 ? "CWL" : "NEXTFLOW";
    // The service chooses the id, so the expected reply takes it from the pipeline linked last.
    EXPECT_EQ(r.out, HTTP + R"({"id":")" + linked.back() + R"(","code":"code-)" + c.kind +
                         R"(","description":"d","language":")" + language + "\"}\n");
    // No version lookup without --nextflow-version.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"GET /projects/p-1/analysisStorages",
                                                "POST /projects/p-1/pipelines:" + c.operation}));
    auto post = Posts();
    ASSERT_EQ(post.size(), 1u);
    EXPECT_EQ(post[0].Header("Accept").value_or(""), c.accept);
    // Links, version comment and documentation are sent as empty parts when not given, while
    // categories and proprietary are left out. The value as-s is the id found for the name
    // "small", not the name itself.
    std::vector<Part> want = {
        text("code", "code-" + c.kind), text("description", "d"),      text("links", ""),
        text("versionComment", ""),     text("htmlDocumentation", ""), text("analysisStorageId", "as-s")};
    want.insert(want.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(show(store.PipelineForms().back()), show(want)) << c.kind;
  }
}

TEST_F(CreatePipelineTest, CwlWithToolsCategoriesAndCustomFileNames) {
  const std::string tool1 = Local("t1.cwl", "class: CommandLineTool\n");
  // The explicit length keeps the NUL in the middle, where a plain literal would end; 16 also
  // takes in the literal's closing NUL. The line break followed by "--" looks like the start of a
  // form delimiter, so this shows the content is not cut there.
  const std::string tool2 = Local("t2.cwl", std::string("binary\0tool\r\n--", 16));
  // A ":filename=" suffix replaces the name sent for a file; without it the base name is used, as
  // for t1.cwl. A comma does not split a category, and "LARGE" must find the storage named Large.
  auto r = Create("cwl", {"germline",
                          "--description",
                          "Germline \"v2\"",
                          "--storage-size",
                          "LARGE",
                          "--workflow",
                          Local("wf.cwl", "steps: []") + ":filename=sub dir/main \"x\".cwl",
                          "--tool",
                          tool1,
                          "--tool",
                          tool2 + ":filename=tools/t2.cwl",
                          "--parameter",
                          Local("p.xml", "<pipeline/>") + ":filename=params/p.xml",
                          "--category",
                          "c1",
                          "--category",
                          "c2,with comma",
                          "--links",
                          R"({"links":[]})",
                          "--comment",
                          "first",
                          "--html-doc",
                          "<b>doc</b>",
                          "--proprietary",
                          "-o",
                          "yaml"});
  ASSERT_EQ(r.status, 0) << r.out;
  // The reply as it came, whatever the output format.
  EXPECT_EQ(r.out.rfind(HTTP + "{\"id\":\"", 0), 0u) << r.out;
  auto forms = store.PipelineForms();
  ASSERT_EQ(forms.size(), 1u);
  // The order of the parts is fixed by the form and not by the flags: categories stand before the
  // documentation although --category comes after the files on the command line. A repeated flag
  // gives repeated parts of the same name, in the order given.
  EXPECT_EQ(show(forms[0]), show({
                                text("code", "germline"),
                                text("description", "Germline \"v2\""),
                                text("links", R"({"links":[]})"),
                                text("versionComment", "first"),
                                text("categories", "c1"),
                                text("categories", "c2,with comma"),
                                text("htmlDocumentation", "<b>doc</b>"),
                                text("analysisStorageId", "as-l"),
                                text("proprietary", "true"),
                                file("parametersXmlFile", "params/p.xml", "<pipeline/>"),
                                file("workflowCwlFile", "sub dir/main \"x\".cwl", "steps: []"),
                                file("toolCwlFiles", "t1.cwl", "class: CommandLineTool\n"),
                                file("toolCwlFiles", "tools/t2.cwl", std::string("binary\0tool\r\n--", 16)),
                            }));
  // The quote of the custom name travels escaped.
  auto post = Posts();
  ASSERT_EQ(post.size(), 1u);
  // The parts compared above are already parsed and hold the plain name, so the escape can be seen
  // only in the raw body.
  EXPECT_NE(post[0].body.find(R"(filename="sub dir/main \"x\".cwl")"), std::string::npos);
  // The request carries the session's JWT, the form's type and Accept only.
  const std::string type = post[0].Header("Content-Type").value_or("");
  ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u) << type;
  // The boundary itself must be 60 characters long, whatever its text.
  EXPECT_EQ(type.size(), std::string("multipart/form-data; boundary=").size() + 60);
  EXPECT_TRUE(rest.Authorized(post[0]));
  EXPECT_EQ(post[0].Header("Authorization").value_or("").rfind("Bearer ", 0), 0u);
  // A run on the session sends a bearer token and no API key; the debug test further down, which
  // passes -k, expects the reverse.
  EXPECT_FALSE(post[0].Header("X-Api-Key"));
  EXPECT_FALSE(post[0].Header("User-Agent"));
  EXPECT_FALSE(post[0].Header("Vesk-Cli-Command"));
}

TEST_F(CreatePipelineTest, NextflowJsonWithEveryFileAndAVersion) {
  auto r = Create("nextflowjson", {"nf",
                                   "--description",
                                   "d",
                                   "--storage-size",
                                   "Small",
                                   "--main",
                                   Local("main.nf", "workflow {}") + ":filename=workflow/main.nf",
                                   "--config",
                                   Local("nextflow.config", "params {}"),
                                   "--other",
                                   Local("a.nf", "a"),
                                   "--other",
                                   Local("b.nf", "b") + ":filename=lib/b.nf",
                                   "--inputForm",
                                   Local("form.json", "{}"),
                                   "--onRender",
                                   Local("render.js", "r()"),
                                   "--onSubmit",
                                   Local("submit.js", "s()"),
                                   "--otherInputForm",
                                   Local("extra.json", "[]") + ":filename=forms/extra.json",
                                   "--nextflow-version",
                                   "edge"});
  ASSERT_EQ(r.status, 0) << r.out;
  // The value "edge" has to be turned into the id nf-e, which costs one more request between the
  // storage lookup and the creation.
  EXPECT_EQ(Sent(),
            (std::vector<std::string>{"GET /projects/p-1/analysisStorages", "GET /pipelineLanguages/nextflow/versions",
                                      "POST /projects/p-1/pipelines:createNextflowJsonPipeline"}));
  auto forms = store.PipelineForms();
  ASSERT_EQ(forms.size(), 1u);
  // The input form files come first, then the version id, then the Nextflow files, though the
  // flags were given in another order. Custom names are accepted here for the main file, the other
  // files and the other input forms; FormFailuresSendNoCreation shows which parts refuse them.
  EXPECT_EQ(show(forms[0]), show({
                                text("code", "nf"),
                                text("description", "d"),
                                text("links", ""),
                                text("versionComment", ""),
                                text("htmlDocumentation", ""),
                                text("analysisStorageId", "as-s"),
                                file("inputFormFile", "form.json", "{}"),
                                file("onRenderFile", "render.js", "r()"),
                                file("onSubmitFile", "submit.js", "s()"),
                                file("otherInputFormFiles", "forms/extra.json", "[]"),
                                text("pipelineLanguageVersionId", "nf-e"),
                                file("mainNextflowFile", "workflow/main.nf", "workflow {}"),
                                file("nextflowConfigFile", "nextflow.config", "params {}"),
                                file("otherNextflowFiles", "a.nf", "a"),
                                file("otherNextflowFiles", "lib/b.nf", "b"),
                            }));
}

// Refusals while the form is built: nothing reaches the creation endpoint.
TEST_F(CreatePipelineTest, FormFailuresSendNoCreation) {
  const std::string form = Local("form.json", "{}");
  const std::string missing = dir.path() + "/none.cwl";
  const std::string fifo = dir.path() + "/fifo.cwl";
  // Opening a FIFO for reading normally blocks until some writer opens it. Nothing writes to this
  // one, so a command that opened it in the plain way would hang here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string kind;
    std::vector<std::string> flags;  // replacing or adding to the minimal ones
    // Without the leading HTTP text and the closing line break, which are added at the comparison.
    std::string out;
    std::vector<std::string> sent;
  };
  // The storage is looked up before the local files are checked, so even a wrong path costs this
  // one request.
  const std::vector<std::string> storageOnly = {"GET /projects/p-1/analysisStorages"};
  // The input form, onRender and onSubmit files refuse a custom name, and the message gives the
  // form's part name rather than the flag. A wrong version fails one step later than the rest,
  // after the second lookup. The text "Dup" matches both dup and DUP.
  const Case cases[] = {
      {"cwljson",
       {"--inputForm", form + ":filename=f.json"},
       "Setting a custom file name is not allowed for parameter : inputFormFile",
       storageOnly},
      {"nextflowjson",
       {"--onRender", form + ":filename=r.js"},
       "Setting a custom file name is not allowed for parameter : onRenderFile",
       storageOnly},
      {"cwljson",
       {"--onSubmit", form + ":filename=s.js"},
       "Setting a custom file name is not allowed for parameter : onSubmitFile",
       storageOnly},
      // Given empty, --onRender still adds its part, for a path that cannot be opened.
      {"cwljson", {"--onRender", ""}, "open : no such file or directory", storageOnly},
      {"cwl", {"--workflow", missing}, "open " + missing + ": no such file or directory", storageOnly},
      {"cwl", {"--tool", missing + ":filename=t.cwl"}, "open " + missing + ": no such file or directory", storageOnly},
      {"cwl", {"--workflow", dir.path()}, "read " + dir.path() + ": is a directory", storageOnly},
      // Refused without waiting for a writer.
      {"cwl", {"--tool", fifo}, "read " + fifo + ": not a regular file", storageOnly},
      {"nextflow",
       {"--other", Local("bad.nf", "x") + ":filename=a\nb.nf"},
       "the file name of " + dir.path() + "/bad.nf holds a line break, which a form part cannot carry",
       storageOnly},
      {"cwl", {"--storage-size", "Tiny"}, "No storage-size found for value : Tiny", storageOnly},
      {"nextflow",
       {"--nextflow-version", "99"},
       "No Nextflow language version found for value : 99",
       {storageOnly[0], "GET /pipelineLanguages/nextflow/versions"}},
      {"nextflowjson",
       {"--nextflow-version", "Dup"},
       "Multiple Nextflow language versions found for value : Dup",
       {storageOnly[0], "GET /pipelineLanguages/nextflow/versions"}},
  };
  for (const Case& c : cases) {
    rest.ClearRequests();
    std::vector<std::string> args = {"code"};
    auto flags = MinimalFlags(c.kind);
    args.insert(args.end(), flags.begin(), flags.end());
    args.insert(args.end(), c.flags.begin(), c.flags.end());  // a repeated text flag takes the last value
    auto r = Create(c.kind, args);
    EXPECT_EQ(r.status, 1) << c.out;
    EXPECT_EQ(r.out, HTTP + c.out + "\n");
    EXPECT_EQ(Sent(), c.sent) << c.out;
  }
  // The store is never cleared in the loop, so an empty list here means that no case got a form
  // through.
  EXPECT_TRUE(store.PipelineForms().empty());
}

TEST_F(CreatePipelineTest, LookupsAtTheService) {
  struct Case {
    std::string route;
    FakeReply reply;
    std::string kind;
    std::vector<std::string> flags;
    int status;
    std::string out;  // empty: success with the storage id below
    std::string storageId;
  };
  // Two storages matching "small" are settled by taking the last, x-2, whereas two matching
  // Nextflow versions are an error in the test above. Error replies of a lookup end the command
  // with the service's own text.
  const Case cases[] = {
      {kStorages, FakeReply::Json(R"({"items":[]})"), "cwl", {}, 1, "no Storage found", ""},
      {kStorages,
       FakeReply::Problem(403, "Forbidden", "not yours", "r-3"),
       "cwl",
       {},
       1,
       "403 Forbidden : Forbidden : not yours (ref. r-3)",
       ""},
      // Names compared without regard to case; the last match wins.
      {kStorages,
       FakeReply::Json(R"({"items":[{"id":"x-1","name":"SMALL"},{"id":"x-2","name":"small"},)"
                       R"({"id":"x-3","name":"Large"}]})"),
       "cwl",
       {},
       0,
       "",
       "x-2"},
      {kVersions,
       FakeReply::Json(R"({"items":[]})"),
       "nextflow",
       {"--nextflow-version", "22.04.3"},
       1,
       "No Nextflow language version found for value : 22.04.3",
       ""},
      {kVersions,
       FakeReply::Problem(500, "Boom", "down", "r-5"),
       "nextflow",
       {"--nextflow-version", "22.04.3"},
       1,
       "500 Internal Server Error : Boom : down (ref. r-5)",
       ""},
  };
  for (const Case& c : cases) {
    // The scripted reply takes the place of the catalogue's own answer on this route.
    rest.Script("GET", c.route, {c.reply});
    std::vector<std::string> args = {"code"};
    auto flags = MinimalFlags(c.kind);
    args.insert(args.end(), flags.begin(), flags.end());
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    // Forms pile up over the cases, so each case is judged by the difference: none more after a
    // failure, one more after a success.
    size_t before = store.PipelineForms().size();
    auto r = Create(c.kind, args);
    EXPECT_EQ(r.status, c.status) << c.out << r.out;
    if (c.status != 0) {
      EXPECT_EQ(r.out, HTTP + c.out + "\n");
      EXPECT_EQ(store.PipelineForms().size(), before);
      continue;
    }
    auto forms = store.PipelineForms();
    ASSERT_EQ(forms.size(), before + 1);
    // Index 5 is the sixth part, after code, description, links, versionComment and
    // htmlDocumentation. It holds because MinimalFlags gives no category, which would push the
    // storage id further back.
    EXPECT_EQ(show({forms.back()[5]}), show({text("analysisStorageId", c.storageId)}));
  }
}

// Any 2xx reply is the pipeline created and printed as it came (its DEL and C1
// characters as JSON escapes, a reply that is not JSON escaped); other
// statuses show the detail of the error body, else the body itself.
TEST_F(CreatePipelineTest, RepliesOfTheService) {
  // The default type is the one error bodies carry. The 202 case uses it too, with an empty body,
  // and still counts as a success.
  auto reply = [](int status, std::string body, std::string type = "application/problem+json") {
    FakeReply r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = std::move(type);
    return r;
  };
  struct Case {
    FakeReply reply;
    int status;
    // What follows the HTTP text, including the line break the command adds after the body.
    std::string out;
  };
  const Case cases[] = {
      {reply(201, "{ \"id\" : \"pl-9\" ,\n\"code\":\"c\"}", "application/vnd.quorvane.v3+json"), 0,
       "{ \"id\" : \"pl-9\" ,\n\"code\":\"c\"}\n"},
      {reply(200, R"({"id":"pl-8"})", "application/json"), 0, "{\"id\":\"pl-8\"}\n"},
      {reply(202, ""), 0, "\n"},
      // JSON allows DEL and C1 characters raw in its strings: written as escapes of the same value.
      {reply(201,
             "{\"code\":\"a\x7f\xc2\x9b"
             "2J\u00e9\",\r\n\t\"n\":1}",
             "application/json"),
       0, "{\"code\":\"a\\u007f\\u009b2J\u00e9\",\r\n\t\"n\":1}\n"},
      // Not JSON (or not UTF-8): shown escaped as any text from outside.
      {reply(201, "made\x1b[2J\nok", "text/plain"), 0, "made\\x1b[2J\\nok\n"},
      {reply(201, "{\"code\":\"\x9b\"}", "application/json"), 0, "{\"code\":\"\\x9b\"}\n"},
      {reply(400, R"({"title":"Bad Request","status":400,"detail":"code already in use"})"), 1,
       "code already in use\n"},
      {reply(400, R"({"title":"Bad Request","detail":{"field":"code","ok":false}})"), 1,
       "{\"field\":\"code\",\"ok\":false}\n"},
      {reply(400, R"({"title":"Bad Request","detail":null})"), 1, "<nil>\n"},
      {reply(422, R"({"title":"no detail"})"), 1, "<nil>\n"},
      {reply(502, "<html>bad gateway</html>", "text/html"), 1, "<html>bad gateway</html>\n"},
      {reply(409, ""), 1, "\n"},
      {reply(500, R"({"detail":"ignored"})"), 1, "Internal Server Error\n"},
      {reply(429, R"({"detail":"slow down"})"), 1, "slow down\n"},
  };
  for (const Case& c : cases) {
    // Clearing the log makes the count at the end of the round stand for this case alone.
    rest.ClearRequests();
    rest.Script("POST", kCreate + "createCwlPipeline", {c.reply});
    std::vector<std::string> args = {"code"};
    auto flags = MinimalFlags("cwl");
    args.insert(args.end(), flags.begin(), flags.end());
    auto r = Create("cwl", args);
    EXPECT_EQ(r.status, c.status) << c.reply.status;
    EXPECT_EQ(r.out, HTTP + c.out) << c.reply.status;
    // Sent once: no retry, also not on 429.
    EXPECT_EQ(Posts().size(), 1u) << c.reply.status;
  }
}

// The debug dumps show the whole form with the credentials masked; the form
// still reaches the service whole.
TEST_F(CreatePipelineTest, DebugDumpsTheFormWithCredentialsMasked) {
  // Passing a key and a server on the command line makes the request use X-Api-Key in place of the
  // session's bearer token.
  std::vector<std::string> args = {"code", "-k", rest.ApiKey(), "-s", rest.HostPort()};
  auto flags = MinimalFlags("cwl");
  args.insert(args.end(), flags.begin(), flags.end());
  auto r = Create("cwl", args, {{"VESK_DEBUG", "1"}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  auto post = Posts();
  ASSERT_EQ(post.size(), 1u);
  EXPECT_EQ(post[0].Header("X-Api-Key").value_or(""), rest.ApiKey());
  EXPECT_FALSE(post[0].Header("Authorization"));
  // The dump goes to standard error, so it is looked for in r.err and not in r.out.
  EXPECT_NE(r.err.find("POST /vesk/rest/api/projects/p-1/pipelines:createCwlPipeline HTTP/1.1\r\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("X-Api-Key: ****\r\n"), std::string::npos) << r.err;
  // The mask alone proves little, since the key could still be printed elsewhere; this searches
  // the whole dump for it.
  EXPECT_EQ(r.err.find(rest.ApiKey()), std::string::npos) << r.err;
  // The request's whole form, file contents included, and the reply.
  EXPECT_NE(r.err.find(post[0].body), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("cwlVersion: v1.2"), std::string::npos);
  EXPECT_NE(r.err.find("HTTP/1.1 201 Created\r\n"), std::string::npos) << r.err;
  ASSERT_EQ(store.PipelineForms().size(), 1u);
  // Eight parts are the six common ones plus the parameters file and the workflow file.
  EXPECT_EQ(store.PipelineForms()[0].size(), 8u);
}

// The creation request gives up after 10 seconds (one test: it waits them out).
TEST_F(CreatePipelineTest, TheRequestTimesOutAfterTenSeconds) {
  // A success reply is scripted on purpose: a client that waited long enough would end with status
  // 0, so status 1 can come only from giving up.
  FakeReply slow = FakeReply::Json("{}", 201);
  slow.delay = std::chrono::seconds(11);
  rest.Script("POST", kCreate + "createCwlPipeline", {slow});
  std::vector<std::string> args = {"code"};
  auto flags = MinimalFlags("cwl");
  args.insert(args.end(), flags.begin(), flags.end());
  // The steady clock is not moved by changes to the system time. The span also includes starting
  // the command and the storage lookup, which can only lengthen it.
  auto start = std::chrono::steady_clock::now();
  auto r = Create("cwl", args);
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("timed out"), std::string::npos) << r.out;
  // The reply would come at 11 s: "timed out" and status 1 show the client
  // gave up first; the upper bound only guards against a hang on a slow host.
  EXPECT_GE(elapsed, std::chrono::milliseconds(9500));
  EXPECT_LT(elapsed, std::chrono::seconds(60));
}

}  // namespace
}  // namespace cmdse2e
