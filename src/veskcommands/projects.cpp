// The project lookups shared by the projects commands and the mount.
#include "cmd/api_session.h"
#include "sdk/api_project.h"
#include "sdk/client.h"
#include "veskcommands/listing.h"
#include "veskcommands/lookups.h"

namespace veskv2::cmd::vesk {

// Walks the pages of a name search and yields an id only when exactly one project bears the name.
support::Result<std::string> LookUpProjectId(const std::string& name) {
  auto client = NewConsoleClient();
  std::string match;
  int count = 0;
  std::string token;
  PageTokens tokens("project search");
  bool first = true;
  for (;;) {
    auto request = client->ProjectApi->GetProjects(nullptr).Search(name);
    // Only requests after the first carry a token, the one the page before gave.
    if (!first) request = request.PageToken(token);
    first = false;
    auto reply = request.Execute();
    if (support::Err e = apiErr(reply)) return *e;
    for (const sdk::Project& p : reply.record.GetItems()) {
      // The search's hits are compared again in full, so "demo2" does not count for "demo".
      if (p.GetName() != name) continue;
      ++count;
      match = p.GetId();
    }
    const std::string* next = reply.record.GetNextPageTokenOk().first;
    // The walk goes on after a match, because a second one on a later page makes the name
    // ambiguous.
    if (next == nullptr || next->empty()) break;
    if (support::Err e = tokens.Follow(*next)) return *e;
    token = *next;
  }
  if (count == 0) return support::Error("no matching project found");
  if (count > 1) {
    return support::Error(std::to_string(count) + " projects found for given name : " + name +
                          ". Please use projectId");
  }
  return match;
}

ProjectReply fetchProjectById(const std::string& projectId) {
  auto reply = NewConsoleClient()->ProjectApi->GetProject(nullptr, projectId).Execute();
  ProjectReply out;
  // The response is kept beside the error so that a caller can read the status code.
  out.response = reply.response;
  out.err = apiErr(reply);
  if (!out.err) out.project = std::move(reply.record);
  return out;
}

}  // namespace veskv2::cmd::vesk
