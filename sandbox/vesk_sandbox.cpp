// vesk-sandbox: the fake REST service of the tests as a standalone program on
// 127.0.0.1, for demos and benchmarks. It starts the service (with its store
// and catalogue), creates the project "demo" with a folder and a file, writes a
// VESK_CLI_HOME folder whose config.yaml and session point veskv2 at it, prints
// the environment lines to paste, and serves until SIGINT or SIGTERM, then
// stops its servers (and removes a home folder it made itself).
//
//   vesk-sandbox [--help] [--port N] [--home DIR] [--s3 | --s3-endpoint URL --s3-bucket B
//                --s3-access-key K --s3-secret-key S [--s3-session-token T] [--s3-region R]]
//
// --s3 starts the tests' signature-checking S3 server (moto) and hands out its
// temporary credentials; --s3-endpoint hands out credentials of a server that
// runs already. Upload credentials carry a per-item object prefix
// ("sandbox/<project id>/<path>"). Without either, uploads get credentials of
// no server and downloads serve the fake's own bytes.
//
// With a server, the items are its objects: the demo file is stored there,
// each completed folder upload adds the files found under the folder's
// prefix (and gives those it holds already their objects' sizes), a file
// item still PARTIAL (uploaded alone, or written through a mount) takes its
// object's size and the status AVAILABLE once the object is stored, and the
// new size at each later store (a file written through a mount by several
// commands in turn), and download URLs fetch the item's object. Those of --s3-endpoint
// are presigned URLs of the server; moto refuses presigned GETs while it
// checks signatures, so those of --s3 point at the route "/objects/{key}" of
// the fake, which reads the object with our S3 client in bounded blocks
// (Range honoured).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "s3_link.h"
#include "support/fake_catalogue.h"
#include "support/fake_rest.h"
#include "support/fake_store.h"
#include "support/process.h"
#include "support/s3/sigv4.h"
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

constexpr const char* kUsage =
    "usage: vesk-sandbox [--help] [--port N] [--home DIR] [--s3 | --s3-endpoint URL --s3-bucket B "
    "--s3-access-key K --s3-secret-key S [--s3-session-token T] [--s3-region R]]\n";

[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr, "vesk-sandbox: %s\n%s", why.c_str(), kUsage);
  std::exit(2);
}

Options parseArgs(int argc, char** argv) {
  Options o;
  std::map<std::string, std::string> s3;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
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

// The object prefix of every item; the store adds the project id and the item's path.
const std::string kPrefix = "sandbox/";
constexpr size_t kMaxListed = 100000;
constexpr size_t kReadBlock = 8 << 20;

std::string credentialsJson(const S3Target& t) {
  nlohmann::ordered_json aws = {
      {"accessKey", t.accessKey}, {"secretKey", t.secretKey}, {"sessionToken", t.sessionToken},
      {"region", t.region},       {"bucket", t.bucket},       {"objectPrefix", kPrefix}};
  return nlohmann::ordered_json{{"awsTempCredentials", aws}}.dump();
}

// The object key of an item ("/in/a.txt" of p-1: "sandbox/p-1/in/a.txt").
std::string objectKey(const std::string& projectId, const std::string& path) {
  return kPrefix + projectId + "/" + (path.empty() ? path : path.substr(1));
}

// Adds the files stored under a folder's prefix (and the folders between)
// that the project does not hold yet, as the service does when a folder
// upload completes; a file it holds takes the size of its object as stored
// again (a folder uploaded over one that exists).
void registerUploaded(testsupport::FakeStore& store, const sandbox::S3Link& link, const std::string& projectId,
                      const std::string& folderPath) {
  auto objects = link.List(objectKey(projectId, folderPath), kMaxListed);
  if (!objects) {
    std::fprintf(stderr, "vesk-sandbox: %s\n", objects.error().Text().c_str());
    return;
  }
  std::set<std::string> known;
  std::map<std::string, std::pair<std::string, uint64_t>> files;  // path -> id, recorded size
  for (const auto& id : store.DataIds(projectId)) {
    auto data = nlohmann::json::parse(store.DataJson(projectId, id).value_or("{}"), nullptr, false);
    if (!data.is_object() || !data.contains("details") || !data["details"].is_object()) continue;
    const auto& details = data["details"];
    const std::string path = details.value("path", "");
    known.insert(path);
    if (details.value("dataType", "") == "FILE" && details.value("status", "") == "AVAILABLE") {
      const auto size = details.find("fileSizeInBytes");
      files[path] = {id, size != details.end() && size->is_number_unsigned() ? size->get<uint64_t>() : 0};
    }
  }
  const std::string base = objectKey(projectId, "/");
  for (const auto& o : *objects) {
    if (o.key.size() <= base.size() || o.key.back() == '/') continue;
    const std::string path = "/" + o.key.substr(base.size());
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      std::string folder = path.substr(0, slash + 1);
      if (known.insert(folder).second) store.AddFolder(projectId, folder);
    }
    if (known.insert(path).second) {
      store.AddFile(projectId, path, static_cast<int64_t>(o.size));
    } else if (auto file = files.find(path); file != files.end() && file->second.second != o.size) {
      store.RecordStored(projectId, file->second.first, o.size);
    }
  }
}

// GET /objects/{key}: the object's bytes, read in blocks from the server.
testsupport::FakeReply serveObject(const sandbox::S3Link& link, const testsupport::FakeRequest& req,
                                   const std::string& key) {
  auto size = link.Size(key);
  if (!size) return testsupport::FakeReply::Problem(404, "Not Found", "no such object");
  testsupport::FakeReply reply;
  reply.contentType = "application/octet-stream";
  uint64_t first = 0, last = *size == 0 ? 0 : *size - 1;
  auto range = req.Header("Range");
  if (range && range->rfind("bytes=", 0) == 0) {
    if (!testsupport::ParseByteRange(*range, *size, &first, &last)) {
      return testsupport::FakeReply::RangeNotSatisfiable(*size);
    }
    reply.status = 206;
    reply.headers = {
        {"Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(*size)}};
  }
  if (*size == 0) return reply;
  reply.streamSize = last - first + 1;
  reply.stream = [&link, key, first, last](const std::function<bool(const char*, size_t)>& send) {
    auto err = link.ReadRange(key, first, last, kReadBlock,
                              [&](const std::string& block) { return send(block.data(), block.size()); });
    if (err) std::fprintf(stderr, "vesk-sandbox: %s\n", err->Text().c_str());
    return !err;
  };
  return reply;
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

  // veskv2 and our S3 client reach the server there.
  std::unique_ptr<sandbox::S3Link> link;
  if (opts.s3) {
    setenv("AWS_ENDPOINT_URL_S3", opts.s3->endpoint.c_str(), 1);
    auto opened = sandbox::S3Link::Open({opts.s3->accessKey, opts.s3->secretKey, opts.s3->sessionToken},
                                        opts.s3->region, opts.s3->bucket, !opts.startS3);
    if (!opened) {
      std::fprintf(stderr, "vesk-sandbox: %s\n", opened.error().Text().c_str());
      return 1;
    }
    link = std::move(*opened);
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
  const std::string welcome = "Welcome to the veskv2 sandbox.\n";
  store.SetContent(project, readme, welcome);
  if (link) {
    if (auto err = link->Put(objectKey(project, "/inputs/readme.txt"), welcome)) {
      std::fprintf(stderr, "vesk-sandbox: %s\n", err->Text().c_str());
      return 1;
    }
    const sandbox::S3Link& l = *link;
    // A file item gets its size once its object is stored, however it was uploaded.
    store.SetObjectSizes([&l](const std::string& projectId, const std::string& path) -> std::optional<uint64_t> {
      auto size = l.Size(objectKey(projectId, path));
      if (!size) return std::nullopt;
      return *size;
    });
    store.SetSessionCompleteHook([&store, &l](const std::string& projectId, const std::string& folderPath) {
      registerUploaded(store, l, projectId, folderPath);
    });
    if (opts.startS3) {
      const std::string base = "http://" + rest->HostPort() + "/objects/";
      store.SetDownloadUrlMaker([base](const std::string& projectId, const std::string& path) {
        return base + support::s3::UriEncode(objectKey(projectId, path), true);
      });
      rest->Route(
          "GET", "/objects/{key}",
          [&l](const testsupport::FakeRequest& req, const testsupport::PathParams& params) {
            return serveObject(l, req, testsupport::PathUnescape(params.at("key")));
          },
          false);
    } else {
      store.SetDownloadUrlMaker([&l](const std::string& projectId, const std::string& path) {
        return l.PresignedGet(objectKey(projectId, path), std::chrono::hours(1));
      });
    }
  }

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
