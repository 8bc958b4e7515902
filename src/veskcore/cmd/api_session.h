#pragma once
// The REST sessions of a run (cmd/rest_session.h) made from its settings: the
// process's one, whose client the commands use, and the mounted file
// system's; and the pipeline-creation request, which is sent outside the
// client.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "support/common/error.h"
#include "support/http/http.h"

namespace veskv2::sdk {
class APIClient;
}

namespace veskv2::cmd {

class RestSession;

inline const std::string DefaultBasePath = "/vesk/rest";

// Whether the plain-HTTP notice was printed.
extern std::atomic<bool> useHTTPPrinted;

// A session with the run's settings (server URL, credentials, the cached JWT,
// the command header): "VESK-Fuse/" user agent for the mounted file system,
// "VESK-CLI/" otherwise; a new JWT goes into JWT and the session file. Its
// JWT is renewed renewAhead before it expires.
std::shared_ptr<RestSession> NewRunSession(bool forFuse, std::chrono::seconds renewAhead = {});

// The process's session, made on the first call: the commands' client comes
// from it. A JWT is used until it has expired.
std::shared_ptr<RestSession> ConsoleSession(bool forFuse);

// The process session's client, authenticated, for commands ("VESK-CLI/" user
// agent when this call makes the session) and for the mounted file system
// ("VESK-Fuse/"). Never fails: a failed token fetch is printed and the client
// returned all the same.
std::shared_ptr<sdk::APIClient> NewConsoleClient();
std::shared_ptr<sdk::APIClient> NewConsoleClientForFuse();
std::shared_ptr<sdk::APIClient> newConsoleClient(bool isCallFromFuseDriverCode);

// The process session's client, as it stands.
std::shared_ptr<sdk::APIClient> createConsoleClient(bool forFuse);

// The client with "x-api-key" set for good (the flag's key, else the stored
// one) and no JWT handling.
std::shared_ptr<sdk::APIClient> NewConsoleClientWithApiKey();

// "http" when VESK_USE_HTTP is "1" (printing "Using HTTP..." once per process), else "https".
std::string getProtocol();
// scheme://ServerURL/vesk/rest
std::string GetPlatformBaseUrl();

// The "Accept" choice of a pipeline creation: 2 asks for the v4 media type, any other value for v3.
using AcceptHeader = int;

// The pipeline-creation POST to projects/<id>/pipelines:<forPipeline>, with
// the API key or JWT, "Content-Type" and "Accept" only, and a 10-second limit
// for the whole exchange; the caller sends it (no retry on 429). The body is
// read from its source as it is sent.
struct PipelineRequest {
  std::shared_ptr<const support::http::Client> client;
  support::http::Request request;
};
support::Result<PipelineRequest> MakePipelineClient(const std::string& projectId, const std::string& forPipeline,
                                                    support::http::BodySource body, const std::string& contentType,
                                                    AcceptHeader acceptHeader);

// Forgets the process's session (tests only).
void resetConsoleClient();

}  // namespace veskv2::cmd
