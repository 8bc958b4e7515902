// vesk-sandbox: the fake REST service of the tests as a standalone program on
// 127.0.0.1, for demos and benchmarks. It starts the service (with its store
// and catalogue), creates the project "demo" with a folder and a file, writes a
// VESK_CLI_HOME folder whose config.yaml and session point veskv2 at it, prints
// the environment lines to paste, and serves until SIGINT or SIGTERM, then
// stops its servers (and removes a home folder it made itself).
//
//   vesk-sandbox [--port N] [--home DIR] [--s3 | --s3-endpoint URL --s3-bucket B
//                --s3-access-key K --s3-secret-key S [--s3-session-token T] [--s3-region R]]
//
// --s3 starts the tests' signature-checking S3 server (moto) and hands out its
// temporary credentials; --s3-endpoint hands out credentials of a server that
// runs already. Upload credentials carry a per-item object prefix
// ("sandbox/<project id>/<path>"). Without either, uploads get credentials of
// no server.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "support/fake_catalogue.h"
#include "support/fake_rest.h"
#include "support/fake_store.h"
#include "support/process.h"
#include "support/s3_server.h"

namespace {

struct S3Target {
  std::string endpoint, bucket, accessKey, secretKey, sessionToken, region = "us-east-1";
};

struct Options {
  int port = 0;
  std::string home;
  bool startS3 = false;
  std::optional<S3Target> s3;
};

[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr,
               "vesk-sandbox: %s\n"
               "usage: vesk-sandbox [--port N] [--home DIR] [--s3 | --s3-endpoint URL --s3-bucket B "
               "--s3-access-key K --s3-secret-key S [--s3-session-token T] [--s3-region R]]\n",
               why.c_str());
  std::exit(2);
}

Options parseArgs(int argc, char** argv) {
  Options o;
  std::map<std::string, std::string> s3;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--s3") {
      o.startS3 = true;
      continue;
    }
    if (i + 1 >= argc) usage("missing value of " + a);
    std::string v = argv[++i];
    if (a == "--port") {
      char* end = nullptr;
      long p = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || p < 0 || p > 65535) usage("bad port " + v);
      o.port = static_cast<int>(p);
    } else if (a == "--home") {
      o.home = v;
    } else if (a.rfind("--s3-", 0) == 0) {
      s3[a.substr(5)] = v;
    } else {
      usage("unknown flag " + a);
    }
  }
  if (!s3.empty()) {
    if (o.startS3) usage("--s3 and --s3-endpoint exclude each other");
    S3Target t;
    for (const auto& [k, v] : s3) {
      if (k == "endpoint")
        t.endpoint = v;
      else if (k == "bucket")
        t.bucket = v;
      else if (k == "access-key")
        t.accessKey = v;
      else if (k == "secret-key")
        t.secretKey = v;
      else if (k == "session-token")
        t.sessionToken = v;
      else if (k == "region")
        t.region = v;
      else
        usage("unknown flag --s3-" + k);
    }
    if (t.endpoint.empty() || t.bucket.empty() || t.accessKey.empty() || t.secretKey.empty()) {
      usage("--s3-endpoint needs --s3-bucket, --s3-access-key and --s3-secret-key");
    }
    o.s3 = t;
  }
  return o;
}

std::string credentialsJson(const S3Target& t) {
  nlohmann::ordered_json aws = {
      {"accessKey", t.accessKey}, {"secretKey", t.secretKey}, {"sessionToken", t.sessionToken},
      {"region", t.region},       {"bucket", t.bucket},       {"objectPrefix", "sandbox/"}};
  return nlohmann::ordered_json{{"awsTempCredentials", aws}}.dump();
}

}  // namespace

int main(int argc, char** argv) {
  Options opts = parseArgs(argc, argv);

  if (opts.startS3) {
    std::string why;
    testsupport::S3Server* server = testsupport::S3Server::Get(&why);
    if (server == nullptr) {
      std::fprintf(stderr, "vesk-sandbox: no S3 server: %s\n", why.c_str());
      return 1;
    }
    opts.s3 = S3Target{server->endpoint(),  server->bucket(),       server->accessKey(),
                       server->secretKey(), server->sessionToken(), server->region()};
  }

  // Blocked after the S3 server has started (its process keeps the mask) and before any thread starts, so that
  // every thread leaves them to sigwait.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  std::unique_ptr<testsupport::FakeRest> rest;
  try {
    rest = std::make_unique<testsupport::FakeRest>(opts.port);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vesk-sandbox: %s (port %d)\n", e.what(), opts.port);
    return 1;
  }
  testsupport::FakeStore store(*rest);
  testsupport::FakeCatalogue catalogue(*rest);
  store.SetItemObjectPrefixes(true);
  if (opts.s3) store.SetTempCredentials(credentialsJson(*opts.s3));

  const std::string project = rest->AddProject("demo");
  store.AddFolder(project, "/inputs/");
  const std::string readme = store.AddFile(project, "/inputs/readme.txt");
  store.SetContent(project, readme, "Welcome to the veskv2 sandbox.\n");

  std::unique_ptr<testsupport::TempDir> ownHome;
  if (opts.home.empty()) {
    ownHome = std::make_unique<testsupport::TempDir>();
    opts.home = ownHome->path();
  }
  const std::string app = opts.home + "/.veskv2";
  std::error_code ec;
  std::filesystem::create_directories(app, ec);
  if (ec) {
    std::fprintf(stderr, "vesk-sandbox: cannot create %s: %s\n", app.c_str(), ec.message().c_str());
    return 1;
  }
  // The session first: a reader that waits for config.yaml then finds both.
  testsupport::WriteFile(app + "/.session.127.yaml", "access-token: \"\"\nproject-id: " + project + "\n");
  testsupport::WriteFile(app + "/config.yaml", "colormode: none\noutput-format: table\nserver-url: " +
                                                   rest->HostPort() + "\nx-api-key: " + rest->ApiKey() + "\n");
  std::filesystem::permissions(app + "/config.yaml",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);

  std::printf("vesk-sandbox: fake REST service on http://%s, project \"demo\" (%s)\n", rest->HostPort().c_str(),
              project.c_str());
  std::printf("export VESK_CLI_HOME=%s\n", opts.home.c_str());
  std::printf("export VESK_USE_HTTP=1\n");
  if (opts.s3) std::printf("export AWS_ENDPOINT_URL_S3=%s\n", opts.s3->endpoint.c_str());
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stop, &sig);
  std::printf("vesk-sandbox: stopping\n");
  std::fflush(stdout);
  return 0;
}
