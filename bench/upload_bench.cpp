// Benchmark driver: uploads one file or a folder tree with the upload engine,
// as the upload command does. Credentials and bucket come from the
// environment (BENCH_ACCESS_KEY, BENCH_SECRET_KEY, BENCH_BUCKET, BENCH_REGION);
// the endpoint from AWS_ENDPOINT_URL_S3.
//   upload_bench FILE LOCATION [WORKERS]
//   upload_bench DIR/ PREFIX/ [WORKERS]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "transfer/upload.h"

namespace fs = std::filesystem;
using namespace veskv2::transfer::upload;

static std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FILE|DIR LOCATION [WORKERS]\n", argv[0]);
    return 2;
  }
  std::string src = fs::absolute(argv[1]).lexically_normal().string();
  int workers = argc > 3 ? std::atoi(argv[3]) : 0;
  std::vector<std::string> files;
  std::string root;
  if (fs::is_directory(src)) {
    root = src;
    if (!root.empty() && root.back() == '/') root.pop_back();
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (e.is_regular_file()) files.push_back(e.path().string());
    }
    std::sort(files.begin(), files.end());
  } else {
    files.push_back(src);
  }
  StorageCredentials c;
  c.AccessKey = env("BENCH_ACCESS_KEY");
  c.SecretKey = env("BENCH_SECRET_KEY");
  c.SessionToken = env("BENCH_SESSION_TOKEN");
  c.BucketName = env("BENCH_BUCKET");
  c.Region = env("BENCH_REGION");
  c.UploadLocation = argv[2];
  auto u = NewUploader(files, root, workers, c, nullptr);
  if (!u) {
    std::fprintf(stderr, "%s\n", u.error().Text().c_str());
    return 1;
  }
  u->Destination = argv[2];
  if (auto err = u->Upload()) {
    std::fprintf(stderr, "%s\n", err->Text().c_str());
    return 1;
  }
  return 0;
}
