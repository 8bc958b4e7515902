// vesk-test-s3 start|stop STATE-FILE: the S3 server that one ctest run
// shares (support/s3_server.h), started and stopped by the fixture tests
// s3_server_start and s3_server_stop. Without moto the start does nothing,
// and the tests that need the server skip themselves.
#include <cstdio>
#include <string>

#include "support/s3_server.h"

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode != "start" && mode != "stop") {
    std::fprintf(stderr, "usage: vesk-test-s3 start|stop STATE-FILE\n");
    return 2;
  }
  const std::string why =
      mode == "start" ? testsupport::S3Server::StartShared(argv[2]) : testsupport::S3Server::StopShared(argv[2]);
  if (why.empty()) return 0;
  std::fprintf(stderr, "vesk-test-s3: %s\n", why.c_str());
  return why.find("not installed") != std::string::npos ? 0 : 1;
}
