// The pipeline creations: flag sets, the multipart form, the storage and
// Nextflow-version lookups, and the creation request sent outside the REST
// client.
#include "veskcommands/projectspipeline_create.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "cmd/root.h"
#include "sdk/api_pipeline_language.h"
#include "sdk/api_project_analysis_storage.h"
#include "sdk/client.h"
#include "support/common/unique_fd.h"
#include "support/http/multipart.h"
#include "support/term/term.h"
#include "utils/helpers.h"
#include "utils/output.h"
#include "veskcommands/listing.h"
#include "veskcommands/lookups.h"
#include "veskcommands/projectspipeline.h"

namespace veskv2::cmd::vesk {

// Outside the unnamed namespace because the header declares it extern for other commands; the
// variables below are seen by this file alone.
std::string storageSize;

namespace {

// The values of the command line; one command runs per process.
std::string code;
std::string pipelineDescription;
std::string links;
std::string versionComment;
std::vector<std::string> categories;
std::string htmlDocumentation;
bool proprietary = false;
// Each path below is read only by the form builder of its own format or language, so a kind has to
// register the flags that its builder reads.
std::string pathparameterFile;
std::string pathWorkflowFile;
std::vector<std::string> pathToolFiles;
std::string pathMainNextflowFile;
std::string pathConfigNextflowFile;
std::vector<std::string> pathOtherNextflowFiles;
// Empty means that no version is looked up and no version part is sent.
std::string pipelineLanguageVersionName;
std::string pathInputFormFile;
std::string pathOnRenderFile;
std::string pathOnSubmitFile;
std::vector<std::string> pathOtherInputFormFiles;

// Splits a file flag's value into the local path and the name to send. The search takes its first
// occurrence, so a local path cannot contain this text itself.
constexpr std::string_view customFileNameMarker = ":filename=";

// A macro rather than a constant, so that it joins the neighbouring help literal at compile time.
// It starts with a space because it follows a finished sentence.
#define VESK_CUSTOM_FILE_NAME                                                                                      \
  " You can set a custom file name and path by adding ':filename=' and the filename with optionally the path the " \
  "file should be located in."

void addDescriptionFlag(support::cli::Command& cmd) {
  cmd.Flags().StringVar(&pipelineDescription, "description", "", "(*) Description of pipeline");
}

// --links, --comment, --category and --html-doc, with the language's help texts.
void addDocumentationFlags(support::cli::Command& cmd, std::string_view categoryHelp, std::string_view htmlDocHelp) {
  auto& f = cmd.Flags();
  f.StringVar(&links, "links", "", "links in json format");
  f.StringVar(&versionComment, "comment", "", "Version comments");
  f.StringArrayVar(&categories, "category", {}, categoryHelp);
  f.StringVar(&htmlDocumentation, "html-doc", "", htmlDocHelp);
}

void addStorageSizeFlag(support::cli::Command& cmd) {
  cmd.Flags().StringVar(
      &storageSize, "storage-size", "",
      "(*) Name of the storage size. Can be fetched using the command 'veskv2 analysisstorages list'.");
}

void addProprietaryFlag(support::cli::Command& cmd) {
  cmd.Flags().BoolVar(&proprietary, "proprietary", false, "Add the flag if this pipeline is proprietary");
}

// One file part: the local file path[:filename=name], sent under name or
// else under the last component of path. The file is opened here and read
// when the form is sent.
support::Err addFile(support::http::MultipartForm& form, const std::string& paramName, const std::string& path,
                     bool customFileNameAllowed) {
  // Without a marker the whole value is the local path, and "wf/main.nf" is sent as "main.nf".
  std::string localPath = path;
  std::string fileName;
  if (size_t marker = path.find(customFileNameMarker); marker != std::string::npos) {
    // Checked before the file is opened, so a forbidden marker is reported even when the file does
    // not exist.
    if (!customFileNameAllowed) {
      return support::Error("Setting a custom file name is not allowed for parameter : " + paramName);
    }
    // For "a/b.nf:filename=lib/c.nf" the marker is at 6 and is 10 characters long, so start is 16:
    // the file a/b.nf is opened and sent as "lib/c.nf".
    localPath = path.substr(0, marker);
    const size_t start = marker + customFileNameMarker.size();
    // A second marker ends the name: "x:filename=a:filename=b" sends x as "a" and the rest is
    // ignored.
    const size_t next = path.find(customFileNameMarker, start);
    fileName = path.substr(start, next == std::string::npos ? std::string::npos : next - start);
  } else {
    const size_t slash = path.rfind('/');
    fileName = slash == std::string::npos ? path : path.substr(slash + 1);
  }
  // Not blocking on a FIFO, which is refused below like any file that is not regular.
  support::UniqueFd file(::open(localPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  // An empty path fails here as well, which is how a file flag left out is reported when its
  // builder calls addFile regardless.
  if (!file) return support::Error(osErrorText("open", localPath, errno));
  struct stat st {};
  // The checks use the open descriptor, not the path, so they describe the very file that will be
  // sent even if the path is replaced meanwhile.
  if (::fstat(file.get(), &st) != 0) return support::Error(osErrorText("stat", localPath, errno));
  // Opening a folder for reading succeeds on POSIX systems, so it has to be refused here; the
  // error is worded as the read failure it would otherwise become.
  if (S_ISDIR(st.st_mode)) return support::Error(osErrorText("read", localPath, EISDIR));
  if (!S_ISREG(st.st_mode)) return support::Error("read " + localPath + ": not a regular file");
  // The form takes over the descriptor, together with the size measured now; a file must therefore
  // not change between this call and the sending.
  return form.File(paramName, fileName, std::move(file), static_cast<uint64_t>(st.st_size), localPath);
}

// Adds one part per path, all under the same paramName and in command-line order. It stops at the
// first failure, and an empty list adds nothing.
support::Err addFiles(support::http::MultipartForm& form, const std::string& paramName,
                      const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (support::Err e = addFile(form, paramName, path, true)) return e;
  }
  return std::nullopt;
}

// The one Nextflow version whose name equals name without regard to case.
support::Result<sdk::PipelineLanguageVersion> fetchPipelineLanguageVersionFromName(const std::string& name) {
  auto list = recordOf(NewConsoleClient()->PipelineLanguageApi->GetNextflowVersions(nullptr).Execute());
  if (!list) return list.error();
  // Lowered once before the loop, then compared with each lowered version name, so the case of
  // neither side matters.
  const std::u32string wanted = toLowerText(name);
  const sdk::PipelineLanguageVersion* found = nullptr;
  int matches = 0;
  for (const sdk::PipelineLanguageVersion& v : list->GetItems()) {
    if (toLowerText(v.GetName()) != wanted) continue;
    found = &v;
    ++matches;
  }
  if (matches == 0) return support::Error("No Nextflow language version found for value : " + name);
  if (matches > 1) return support::Error("Multiple Nextflow language versions found for value : " + name);
  // Copies the version out while list, which the pointer was taken from, is still alive.
  return *found;
}

support::Err createCommonXMLPipelineFields(support::http::MultipartForm& form) {
  return addFile(form, "parametersXmlFile", pathparameterFile, true);
}

// The input form goes through addFile even when its flag was left out, which then fails on the
// empty path. The form, onRender and onSubmit files refuse a custom name; only the other input
// form files accept one.
support::Err createCommonJSONPipelineFields(support::http::MultipartForm& form, const support::cli::Command& cmd) {
  if (support::Err e = addFile(form, "inputFormFile", pathInputFormFile, false)) return e;
  // Given on the command line, even empty, these send a part.
  auto given = [&](std::string_view flag) {
    const support::cli::Flag* f = cmd.Flags().Lookup(flag);
    // Lookup gives null for a flag the command never registered, which counts as not given.
    return f != nullptr && f->Changed();
  };
  if (given("onRender")) {
    if (support::Err e = addFile(form, "onRenderFile", pathOnRenderFile, false)) return e;
  }
  if (given("onSubmit")) {
    if (support::Err e = addFile(form, "onSubmitFile", pathOnSubmitFile, false)) return e;
  }
  return addFiles(form, "otherInputFormFiles", pathOtherInputFormFiles);
}

// Looks up the version before any Nextflow file is opened, so an unknown version name fails first.
// The main file is needed, while an empty config path means there is none.
support::Err createCommonNextflowPipelineFields(support::http::MultipartForm& form) {
  if (!pipelineLanguageVersionName.empty()) {
    auto version = fetchPipelineLanguageVersionFromName(pipelineLanguageVersionName);
    if (!version) return version.error();
    form.Field("pipelineLanguageVersionId", version->GetId());
  }
  if (support::Err e = addFile(form, "mainNextflowFile", pathMainNextflowFile, true)) return e;
  if (!pathConfigNextflowFile.empty()) {
    if (support::Err e = addFile(form, "nextflowConfigFile", pathConfigNextflowFile, true)) return e;
  }
  return addFiles(form, "otherNextflowFiles", pathOtherNextflowFiles);
}

// The workflow file is needed and comes first; without --tool no tool part is sent.
support::Err createCommonCWLPipelineFields(support::http::MultipartForm& form) {
  if (support::Err e = addFile(form, "workflowCwlFile", pathWorkflowFile, true)) return e;
  return addFiles(form, "toolCwlFiles", pathToolFiles);
}

// The parts in the service's order: the common ones, those of the format,
// those of the language.
support::Err createPipelineFields(support::http::MultipartForm& form, Format fileFormat, Language language,
                                  const support::cli::Command& cmd) {
  // These text fields are sent even when empty, so an omitted --description still gives an empty
  // part.
  form.Field("code", code);
  form.Field("description", pipelineDescription);
  form.Field("links", links);
  form.Field("versionComment", versionComment);
  // Repeats the same field name once per category: two --category flags give two parts, none gives
  // no part.
  for (const std::string& category : categories) form.Field("categories", category);
  form.Field("htmlDocumentation", htmlDocumentation);
  // A request to the service in the middle of building the form. It runs before any local file is
  // opened, so a wrong storage size is reported ahead of a missing file.
  auto storage = fetchStorageIdFromName(storageSize, ProjectId);
  if (!storage) return storage.error();
  form.Field("analysisStorageId", storage->GetId());
  // Sent only when set; there is no "false" part.
  if (proprietary) form.Field("proprietary", "true");

  // Format and language are chosen independently, which is how two two-way choices cover the four
  // kinds. The format's files are added first, and an error there keeps the language's files from
  // being opened.
  support::Err e =
      fileFormat == Format::XML ? createCommonXMLPipelineFields(form) : createCommonJSONPipelineFields(form, cmd);
  if (e) return e;
  return language == Language::Nextflow ? createCommonNextflowPipelineFields(form)
                                        : createCommonCWLPipelineFields(form);
}

// The leading newline starts the dump on a line of its own.
void logDump(const std::string& dump) { support::term::LogPrintln("\n" + dump); }

// Sends the creation request once (no retry, also not on 429), with debug
// dumps of the request, form included, and of the reply.
support::Result<support::http::Response> callApi(const support::http::Client& client, support::http::Request request) {
  if (utils::IsDebug()) {
    // The dump shows the whole form, so in this mode the form is read first and sent from memory.
    if (request.bodySource) {
      auto body = support::http::ReadAll(*request.bodySource);
      if (!body) return body.error();
      request.body = std::move(*body);
      // The source has been read to its end, so it is dropped and the request goes out with the
      // bytes now held in body.
      request.bodySource.reset();
    }
    logDump(sdk::DebugDumpRequest(request));
  }
  auto response = client.Do(request);
  // A failed exchange has no reply to dump; its error is returned unchanged.
  if (response && utils::IsDebug()) logDump(sdk::DebugDumpResponse(*response));
  return response;
}

}  // namespace

// Needs the project's storage options to be non-empty before it compares names, so an empty list
// and an unknown name give different errors.
support::Result<sdk::AnalysisStorageV4> fetchStorageIdFromName(const std::string& storageName,
                                                               const std::string& projectId) {
  auto list = recordOf(
      NewConsoleClient()->ProjectAnalysisStorageApi->GetProjectAnalysisStorageOptions(nullptr, projectId).Execute());
  if (!list) return list.error();
  const auto& items = list->GetItems();
  if (items.empty()) return support::Error("no Storage found");
  // When several match, the last in the reply's order is the one.
  const sdk::AnalysisStorageV4* found = lastMatchIgnoringCase(
      items, storageName, [](const sdk::AnalysisStorageV4& s) -> const std::string& { return s.GetName(); });
  if (found == nullptr) return support::Error("No storage-size found for value : " + storageName);
  return *found;
}

// Registers only the language's half of the flags. The definition of a command must also add one
// of the two format sets, or the form builder finds that format's paths empty.
void addCreateCWLCommonFlags(support::cli::Command& cmd) {
  auto& f = cmd.Flags();
  addDescriptionFlag(cmd);
  f.StringVar(&pathWorkflowFile, "workflow", "", "(*) Path to the workflow cwl file." VESK_CUSTOM_FILE_NAME);
  f.StringArrayVar(&pathToolFiles, "tool", {},
                   "Path to the tool cwl file. Add flag multiple times for multiple values." VESK_CUSTOM_FILE_NAME);
  addDocumentationFlags(cmd, "Category of the cwl pipeline. Add flag multiple times for multiple values.",
                        "Html documentation for the cwl pipeline");
  addStorageSizeFlag(cmd);
  addProprietaryFlag(cmd);
}

// As for CWL, a format set has to be added too. Only this set offers --nextflow-version, since
// only the Nextflow builder reads it.
void addCreateNextflowCommonFlags(support::cli::Command& cmd) {
  auto& f = cmd.Flags();
  addDescriptionFlag(cmd);
  f.StringVar(&pathMainNextflowFile, "main", "", "(*) Path to the main nextflow file." VESK_CUSTOM_FILE_NAME);
  f.StringVar(&pathConfigNextflowFile, "config", "", "Path to the config nextflow file." VESK_CUSTOM_FILE_NAME);
  f.StringArrayVar(
      &pathOtherNextflowFiles, "other", {},
      "Path to the other nextflow file. Add flag multiple times for multiple values." VESK_CUSTOM_FILE_NAME);
  addDocumentationFlags(cmd, "Category of the nextflow pipeline. Add flag multiple times for multiple values.",
                        "Html documentation fo the nexflow pipeline");
  addStorageSizeFlag(cmd);
  f.StringVar(&pipelineLanguageVersionName, "nextflow-version", "", "Version of nextflow language to use.");
  addProprietaryFlag(cmd);
}

void addCreateXMLFormatFlags(support::cli::Command& cmd) {
  cmd.Flags().StringVar(&pathparameterFile, "parameter", "",
                        "(*) Path to the parameter XML file." VESK_CUSTOM_FILE_NAME);
}

// The first three help texts leave out the custom name hint because addFile is told to refuse the
// marker for these files.
void addCreateJSONFormatFlags(support::cli::Command& cmd) {
  auto& f = cmd.Flags();
  f.StringVar(&pathInputFormFile, "inputForm", "", "(*) Path to the input form file.");
  f.StringVar(&pathOnRenderFile, "onRender", "", "Path to the on render file.");
  f.StringVar(&pathOnSubmitFile, "onSubmit", "", "Path to the on submit file.");
  f.StringArrayVar(
      &pathOtherInputFormFiles, "otherInputForm", {},
      "Path to the other input form files. Add flag multiple times for multiple values." VESK_CUSTOM_FILE_NAME);
}

// Expects the pipeline code as the first argument and reads it without checking the count. An
// error while building the form returns before the creation request is made.
support::Err createPipeline(const PipelineKind& kind, support::cli::Command& cmd, const support::cli::ArgList& args) {
  code = args[0];
  // The storage lookup in the form settles the session's credentials, which
  // the creation request then carries: the form comes first.
  support::http::MultipartForm form;
  if (support::Err e = createPipelineFields(form, kind.format, kind.language, cmd)) return e;
  // Closed after the last part and before Body and ContentType are taken, as nothing may be added
  // once the request is built.
  form.Close();

  auto prepared = MakePipelineClient(ProjectId, kind.operation, form.Body(), form.ContentType(), kind.accept);
  if (!prepared) return prepared.error();
  auto response = callApi(*prepared->client, std::move(prepared->request));
  if (!response) return response.error();
  // Any 2xx reply means the pipeline exists: reporting it as a failure would
  // have the user create it again.
  if (response->statusCode >= 200 && response->statusCode < 300) {
    utils::PrintJson(utils::Outside(std::move(response->body)));
    return std::nullopt;
  }
  // The body of a 500 is not shown. Other statuses go through getErrorMessage, so a 400 with
  // {"detail":"x"} is reported as "x".
  if (response->statusCode == 500) return support::Error("Internal Server Error");
  return support::Error(getErrorMessage(*response));
}

}  // namespace veskv2::cmd::vesk
