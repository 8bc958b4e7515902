// FakeStore's pipelines of the catalogue, their links to projects and the
// pipeline creations from multipart forms.
#include <algorithm>
#include <optional>

#include "fake_store.h"
#include "fake_store_state.h"

namespace testsupport {

using namespace fakestore;

// The pipeline keeps the id its JSON brings, or gets the next "pip.N" from the counter shared by
// all resources. It joins the catalogue only: no project lists it until LinkPipeline() or the link
// route adds it. The input parameters are kept as text and served back unchanged.
std::string FakeStore::AddPipelineJson(const std::string& pipelineJson, const std::string& inputParametersJson) {
  std::lock_guard<std::mutex> lock(state_->mu);
  json p = parse(pipelineJson);
  if (!p.contains("id")) p["id"] = state_->newId("pip");
  // The conversion throws when the id is not a JSON string, and does so before anything is stored.
  std::string id = p["id"];
  state_->pipelines.push_back(p);
  state_->inputParameters[id] = inputParametersJson;
  return id;
}

// Neither id is checked here, unlike in the POST route, so a test can link a pipeline before
// adding it or link one twice. The project's listing passes over ids that the catalogue lacks.
void FakeStore::LinkPipeline(const std::string& projectId, const std::string& pipelineId) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->links[projectId].push_back(pipelineId);
}

// Returns a copy, so the caller holds nothing that points into the state once the lock is gone.
// find() is used because operator[] would add an entry, which a read should not do.
std::vector<std::string> FakeStore::ProjectPipelines(const std::string& projectId) const {
  std::lock_guard<std::mutex> lock(state_->mu);
  auto it = state_->links.find(projectId);
  return it == state_->links.end() ? std::vector<std::string>{} : it->second;
}

// Forms are in order of arrival. A form that failed to parse was answered with 400 and is not
// among them.
std::vector<std::vector<FakeStore::FormPart>> FakeStore::PipelineForms() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->pipelineForms;
}

namespace {

// The value of a header parameter (name="value" with backslash escapes, or a
// bare token), or nothing when the header lacks it.
std::optional<std::string> headerParam(const std::string& header, const std::string& name) {
  // Starting at the first semicolon skips the leading value. In form-data; name="a";
  // filename="b.txt" the first pass reads name and the second reads filename.
  size_t i = header.find(';');
  while (i != std::string::npos && i < header.size()) {
    ++i;
    while (i < header.size() && header[i] == ' ') ++i;
    size_t eq = header.find('=', i);
    if (eq == std::string::npos) return std::nullopt;
    std::string key = header.substr(i, eq - i);
    std::string value;
    size_t j = eq + 1;
    if (j < header.size() && header[j] == '"') {
      for (++j; j < header.size() && header[j] != '"'; ++j) {
        // The backslash is dropped and the character after it is taken as it is, so an escaped
        // quote does not end the value: "a\"b" gives a"b.
        if (header[j] == '\\' && j + 1 < header.size()) ++j;
        value.push_back(header[j]);
      }
      if (j >= header.size()) return std::nullopt;  // no closing quote
      ++j;
    } else {
      size_t end = header.find(';', j);
      value = header.substr(j, end == std::string::npos ? std::string::npos : end - j);
      j = end == std::string::npos ? header.size() : end;
    }
    // Names are compared with their case, and the first match wins.
    if (key == name) return value;
    // The search goes on from behind the value just read, so a semicolon inside quotes, as in
    // name="a;b", does not start a new parameter.
    i = header.find(';', j);
  }
  return std::nullopt;
}

// After a failure, parts still holds what was read before it, so error has to be checked before
// parts is used.
struct ParsedForm {
  std::vector<FakeStore::FormPart> parts;
  std::string error;  // empty when the form parsed
};

// A multipart/form-data body as RFC 7578 writes it: CRLF line ends, a
// delimiter before each part, the closing delimiter last.
ParsedForm parseForm(const FakeRequest& req) {
  ParsedForm out;
  auto fail = [&](const std::string& why) {
    out.error = why;
    return out;
  };
  std::string type = req.Header("Content-Type").value_or("");
  // A prefix test: the semicolon is part of it, since the boundary has to follow as a parameter.
  if (type.rfind("multipart/form-data;", 0) != 0) return fail("not multipart/form-data: " + type);
  std::optional<std::string> boundary = headerParam(type, "boundary");
  if (!boundary || boundary->empty()) return fail("no boundary");
  const std::string& body = req.body;
  const std::string first = "--" + *boundary;
  // The line end before a boundary belongs to the delimiter and not to the content of the part.
  // The first boundary has none before it because it opens the body.
  const std::string delimiter = "\r\n--" + *boundary;
  if (body.rfind(first, 0) != 0) return fail("the body does not begin with the boundary");
  size_t pos = first.size();
  for (;;) {
    // At the top of each pass pos stands just behind a boundary. It is at most body.size(), so
    // compare() does not throw, and a remainder that is too short simply compares unequal.
    if (body.compare(pos, 4, "--\r\n") == 0) {
      if (pos + 4 != body.size()) return fail("bytes after the closing delimiter");
      return out;
    }
    if (body.compare(pos, 2, "\r\n") != 0) return fail("no line end after a delimiter");
    pos += 2;
    size_t headEnd = body.find("\r\n\r\n", pos);
    if (headEnd == std::string::npos) return fail("a part without the end of its header");
    FakeStore::FormPart part;
    std::string disposition;
    // The bound is headEnd + 2 because the last header line ends with the first half of the blank
    // line. With headEnd at 50 that line ends at 50, the next would start at 52, and the loop
    // stops.
    for (size_t line = pos; line < headEnd + 2;) {
      size_t end = body.find("\r\n", line);
      std::string text = body.substr(line, end - line);
      line = end + 2;
      size_t colon = text.find(':');
      if (colon == std::string::npos) return fail("a header line without a colon: " + text);
      std::string key = text.substr(0, colon);
      std::string value = text.substr(colon + 1);
      if (!value.empty() && value[0] == ' ') value.erase(0, 1);
      if (key == "Content-Disposition") {
        disposition = value;
      } else if (key == "Content-Type") {
        part.contentType = value;
      } else {
        return fail("an unexpected part header: " + key);
      }
    }
    if (disposition.rfind("form-data;", 0) != 0) return fail("a part that is not form-data: " + disposition);
    std::optional<std::string> name = headerParam(disposition, "name");
    if (!name) return fail("a part without a name: " + disposition);
    part.name = *name;
    // Stays unset for a plain field. formValue() relies on this to tell fields from files.
    part.fileName = headerParam(disposition, "filename");
    size_t contentStart = headEnd + 4;
    // Content is found by its delimiter alone, so it may hold line ends and zero bytes. Empty
    // content works too, as the delimiter then stands right at contentStart.
    size_t next = body.find(delimiter, contentStart);
    if (next == std::string::npos) return fail("a part without a closing delimiter");
    part.content = body.substr(contentStart, next - contentStart);
    out.parts.push_back(std::move(part));
    pos = next + delimiter.size();
  }
}

// The first plain field of that name wins, and a file part of the same name is passed over. A
// missing field and an empty one both give "".
std::string formValue(const std::vector<FakeStore::FormPart>& parts, const std::string& name) {
  for (const auto& p : parts) {
    if (p.name == name && !p.fileName) return p.content;
  }
  return "";
}

}  // namespace

void FakeStore::addPipelineRoutes(FakeRest& rest) {
  // Each handler captures its own copy of this shared pointer, which keeps the state alive for as
  // long as the routes are.
  auto st = state_;
  rest.Route("GET", kApi + "/pipelines", [st](Req, Params) {
    std::lock_guard<std::mutex> lock(st->mu);
    return FakeReply::Json(json({{"items", st->pipelines}}).dump());
  });
  // Takes no lock itself, so callers must hold mu. The pointer leads into the pipelines vector and
  // is good only until that vector changes, hence only under the same lock.
  auto findPipeline = [st](const std::string& id) -> const json* {
    for (const auto& pl : st->pipelines) {
      if (str(pl, "id") == id) return &pl;
    }
    return nullptr;
  };
  rest.Route("GET", kApi + "/pipelines/{pipelineId}", [st, findPipeline](Req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    const json* pl = findPipeline(param(p, "pipelineId"));
    return pl == nullptr ? notFound("Pipeline " + param(p, "pipelineId")) : FakeReply::Json(pl->dump());
  });
  rest.Route("GET", kProject + "/pipelines", [st, findPipeline](Req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    std::string projectId = param(p, "projectId");
    json items = json::array();
    // A project without links gets an empty list and not a 404, as operator[] creates its entry.
    for (const auto& id : st->links[projectId]) {
      if (const json* pl = findPipeline(id)) items.push_back({{"pipeline", *pl}, {"projectId", projectId}});
    }
    return FakeReply::Json(json({{"items", items}}).dump());
  });
  rest.Route("GET", kProject + "/pipelines/{pipelineId}/inputParameters", [st](Req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    // The project in the path plays no part. A pipeline answers here only if AddPipelineJson()
    // stored parameters for it, which the creation routes below do not do.
    auto it = st->inputParameters.find(param(p, "pipelineId"));
    return it == st->inputParameters.end() ? notFound("Pipeline " + param(p, "pipelineId"))
                                           : FakeReply::Json(it->second);
  });
  rest.Route("POST", kProject + "/pipelines/{pipelineId}", [st, findPipeline](Req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    std::string id = param(p, "pipelineId");
    if (findPipeline(id) == nullptr) return notFound("Pipeline " + id);
    auto& ids = st->links[param(p, "projectId")];
    // The order of the checks decides the answer: an unknown pipeline is a 404 first, and only a
    // known one that is already linked is a 409.
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) {
      return FakeReply::Problem(409, "Conflict", "Pipeline " + id + " is already linked", "ref-409");
    }
    ids.push_back(id);
    return FakeReply::Json("", 204);
  });
  // Four routes that differ only in path and language: "CwlJson" serves :createCwlJsonPipeline and
  // begins with "Cwl", so its language is CWL, while "NextflowJson" gives NEXTFLOW.
  for (const std::string kind : {"Cwl", "CwlJson", "Nextflow", "NextflowJson"}) {
    const std::string language = kind.rfind("Cwl", 0) == 0 ? "CWL" : "NEXTFLOW";
    rest.Route("POST", kProject + "/pipelines:create" + kind + "Pipeline", [st, language](Req req, Params p) {
      // Parsing needs only the request, so it is done before the lock is taken.
      ParsedForm form = parseForm(req);
      std::lock_guard<std::mutex> lock(st->mu);
      if (!form.error.empty()) return FakeReply::Problem(400, "Bad Request", "malformed form: " + form.error);
      st->pipelineForms.push_back(form.parts);
      json pipeline = {{"id", st->newId("pip")},
                       {"code", formValue(form.parts, "code")},
                       {"description", formValue(form.parts, "description")},
                       {"language", language}};
      st->pipelines.push_back(pipeline);
      // A created pipeline is linked at once to the project it was posted to, so it shows in both
      // listings.
      st->links[param(p, "projectId")].push_back(pipeline["id"]);
      return FakeReply::Json(pipeline.dump(), 201);
    });
  }
  // Only the link goes; the pipeline stays in the catalogue and in other projects.
  rest.Route("DELETE", kProject + "/pipelines/{pipelineId}", [st](Req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    auto& ids = st->links[param(p, "projectId")];
    auto it = std::find(ids.begin(), ids.end(), param(p, "pipelineId"));
    if (it == ids.end()) return notFound("Linked pipeline");
    ids.erase(it);
    return FakeReply::Json("", 204);
  });
}

}  // namespace testsupport
