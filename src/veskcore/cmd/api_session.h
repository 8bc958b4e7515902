#pragma once
// The process's one authenticated REST client: server URL, user agent, the
// command header, and the choice between the API key and a JWT (given, cached
// in the session, or fetched and cached); and the pipeline-creation request,
// which is sent outside the client.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "support/common/error.h"
#include "support/http/http.h"

namespace veskv2::sdk {
class APIClient;
}

namespace veskv2::cmd {

inline const std::string DefaultBasePath = "/vesk/rest";

// The process's client (none until first asked for), the client lock, and
// whether the plain-HTTP notice was printed.
extern std::shared_ptr<sdk::APIClient> consoleClient;
extern std::mutex mut;
extern std::atomic<bool> useHTTPPrinted;

// The authenticated client for commands ("VESK-CLI/" user agent when this call
// creates it) and for the mounted file system ("VESK-Fuse/"). Never fails:
// a failed token fetch is printed and the client returned all the same.
std::shared_ptr<sdk::APIClient> NewConsoleClient();
std::shared_ptr<sdk::APIClient> NewConsoleClientForFuse();
std::shared_ptr<sdk::APIClient> newConsoleClient(bool isCallFromFuseDriverCode);

// The process's client, created on the first call.
std::shared_ptr<sdk::APIClient> createConsoleClient(bool forFuse);

// The client with "x-api-key" set for good (the flag's key, else the stored
// one) and no JWT handling.
std::shared_ptr<sdk::APIClient> NewConsoleClientWithApiKey();

// Fetches a new JWT with the configured API key, caches it in the session and
// sets "Authorization". The client is returned unchanged with an error.
std::pair<std::shared_ptr<sdk::APIClient>, support::Err> setJWTToApiClient(
    const std::shared_ptr<sdk::APIClient>& client);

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

// Forgets the process's client (tests only).
void resetConsoleClient();

}  // namespace veskv2::cmd
