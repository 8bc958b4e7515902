#include "support/s3_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "support/s3/client.h"

namespace testsupport {

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

std::string findMoto() {
  if (const char* p = std::getenv("PATH")) {
    std::string path = p;
    size_t start = 0;
    while (start <= path.size()) {
      size_t end = path.find(':', start);
      if (end == std::string::npos) end = path.size();
      std::string cand = path.substr(start, end - start) + "/moto_server";
      if (access(cand.c_str(), X_OK) == 0) return cand;
      start = end + 1;
    }
  }
  for (const char* c : {"/root/.pyenv/shims/moto_server", "/usr/local/bin/moto_server"}) {
    if (access(c, X_OK) == 0) return c;
  }
  return "";
}

bool waitForPort(int port, int pid, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(port);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The first unauthenticated calls still need an Authorization header naming
// the service, which is how the server routes them.
httplib::Headers unsignedAuth(const std::string& service) {
  return {{"Authorization", "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20240101/us-east-1/" + service +
                                "/aws4_request, SignedHeaders=host, Signature=0"}};
}

std::string form(const httplib::Params& p) { return httplib::detail::params_to_query_str(p); }

// The server's clients point the process at it through its environment; they
// may run on several threads at once (the fake service's routes read objects
// back), and setenv is no thread's alone.
std::mutex& endpointLock() {
  static std::mutex lock;
  return lock;
}

std::unique_ptr<S3Server> shared;
std::string sharedWhy;
std::once_flag sharedOnce;

void stopShared() { shared.reset(); }

}  // namespace

int ListenLoopback(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = loopback(0);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || listen(fd, 64) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

int FreePort() {
  int port = 0;
  int fd = ListenLoopback(&port);
  if (fd >= 0) close(fd);
  return port;
}

std::string RandomBytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::mt19937 gen(seed);
  for (size_t i = 0; i < n; i += 4) {
    uint32_t v = gen();
    for (size_t j = 0; j < 4 && i + j < n; ++j) s[i + j] = static_cast<char>(v >> (8 * j));
  }
  return s;
}

S3Server* S3Server::Get(std::string* whyNot) {
  std::call_once(sharedOnce, [] {
    // The run's server, when ctest started one.
    if (const char* state = std::getenv("VESK_TEST_S3_SERVER"); state != nullptr && *state != '\0') {
      std::unique_ptr<S3Server> s(new S3Server());
      sharedWhy = s->attach(state);
      if (sharedWhy.empty()) {
        shared = std::move(s);
        return;
      }
    }
    // A port taken between choosing it and the server binding it fails the
    // set-up; another port is tried then.
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::unique_ptr<S3Server> s(new S3Server());
      sharedWhy = s->start();
      if (sharedWhy.empty()) {
        shared = std::move(s);
        std::atexit(stopShared);
        return;
      }
      if (sharedWhy.find("not installed") != std::string::npos) return;
    }
  });
  if (!shared && whyNot) *whyNot = sharedWhy;
  return shared.get();
}

std::string S3Server::TempCredentials(const std::string& objectPrefix, const std::string& secret) const {
  return nlohmann::json{{"awsTempCredentials",
                         {{"accessKey", accessKey_},
                          {"secretKey", secret.empty() ? secretKey_ : secret},
                          {"sessionToken", sessionToken_},
                          {"region", region_},
                          {"bucket", bucket_},
                          {"objectPrefix", objectPrefix}}}}
      .dump();
}

S3Server::~S3Server() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
}

std::string S3Server::start(bool detached) {
  std::string why = launch(detached);
  if (why.empty()) why = setUp();
  if (why.empty()) why = checkSignatures();
  return why;
}

std::string S3Server::launch(bool detached) {
  std::string moto = findMoto();
  if (moto.empty()) return "moto_server is not installed; the S3 tests need it";
  port_ = FreePort();
  std::string portText = std::to_string(port_);
  pid_ = fork();
  if (pid_ < 0) return "fork failed";
  if (pid_ == 0) {
    if (detached) {
      setsid();
      // Objects above this size go to (unlinked) files rather than the memory
      // of a server that holds a whole run's objects.
      setenv("MOTO_S3_DEFAULT_KEY_BUFFER_SIZE", "65536", 1);
    } else {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
    }
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    setenv("INITIAL_NO_AUTH_ACTION_COUNT", "4", 1);
    unsetenv("AWS_ENDPOINT_URL");
    unsetenv("AWS_ENDPOINT_URL_S3");
    execl(moto.c_str(), moto.c_str(), "-H", "127.0.0.1", "-p", portText.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (!waitForPort(port_, pid_, std::chrono::seconds(30))) return "moto_server did not start on port " + portText;
  return "";
}

std::string S3Server::setUp() {
  httplib::Client c("127.0.0.1", port_);
  const char* type = "application/x-www-form-urlencoded";
  auto r = c.Post("/", unsignedAuth("iam"),
                  form({{"Action", "CreateRole"},
                        {"Version", "2010-05-08"},
                        {"RoleName", "vesk-test"},
                        {"AssumeRolePolicyDocument", "{}"}}),
                  type);
  if (!r || r->status != 200) return "moto set-up: CreateRole failed";
  r = c.Post("/", unsignedAuth("iam"),
             form({{"Action", "PutRolePolicy"},
                   {"Version", "2010-05-08"},
                   {"RoleName", "vesk-test"},
                   {"PolicyName", "all"},
                   {"PolicyDocument",
                    R"({"Version":"2012-10-17","Statement":[{"Effect":"Allow","Action":"*","Resource":"*"}]})"}}),
             type);
  if (!r || r->status != 200) return "moto set-up: PutRolePolicy failed";
  r = c.Put(("/" + bucket_).c_str(), unsignedAuth("s3"), "", "text/plain");
  if (!r || r->status != 200) return "moto set-up: CreateBucket failed";
  r = c.Post("/", unsignedAuth("sts"),
             form({{"Action", "AssumeRole"},
                   {"Version", "2011-06-15"},
                   {"RoleArn", "arn:aws:iam::123456789012:role/vesk-test"},
                   {"RoleSessionName", "tests"}}),
             type);
  if (!r || r->status != 200) return "moto set-up: AssumeRole failed";
  // AssumeRoleResponse/AssumeRoleResult/Credentials/<name>: each name occurs once in moto's reply.
  auto text = [&](const std::string& name) -> std::string {
    const std::string open = "<" + name + ">", close = "</" + name + ">";
    size_t from = r->body.find(open);
    if (from == std::string::npos) return "";
    from += open.size();
    size_t to = r->body.find(close, from);
    return to == std::string::npos ? "" : r->body.substr(from, to - from);
  };
  accessKey_ = text("AccessKeyId");
  secretKey_ = text("SecretAccessKey");
  sessionToken_ = text("SessionToken");
  if (accessKey_.empty() || secretKey_.empty()) return "moto set-up: AssumeRole returned no credentials";
  return "";
}

std::string S3Server::checkSignatures() const {
  // Signatures must be checked from here on: a wrong secret is refused.
  ScopedEnv env("AWS_ENDPOINT_URL_S3", endpoint());
  support::s3::SessionOptions so;
  so.credentials = {accessKey_, secretKey_ + "x", sessionToken_};
  so.region = region_;
  auto session = support::s3::NewSession(so);
  if (!session) return "moto set-up: " + session.error().Text();
  auto bucket = support::s3::Bucket::Open(*session, bucket_);
  if (!bucket) return "moto set-up: " + bucket.error().Text();
  auto got = (*bucket)->ReadAll("probe");
  const auto* se = got ? nullptr : got.error().As<support::s3::ServiceError>();
  if (!se || se->status != 403) return "moto_server does not check signatures";
  return "";
}

std::string S3Server::StartShared(const std::string& stateFile) {
  StopShared(stateFile);  // one that an interrupted run left
  S3Server s;
  if (std::string why = s.start(true); !why.empty()) return why;  // the server is stopped with s
  const std::string tmp = stateFile + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << s.port_ << "\n" << s.pid_ << "\n" << s.accessKey_ << "\n" << s.secretKey_ << "\n" << s.sessionToken_ << "\n";
    if (!out.flush()) return "cannot write " + tmp;
  }
  if (std::rename(tmp.c_str(), stateFile.c_str()) != 0) return "cannot write " + stateFile;
  s.pid_ = -1;  // it serves on, until StopShared
  return "";
}

std::string S3Server::StopShared(const std::string& stateFile) {
  std::ifstream in(stateFile);
  if (!in) return "";  // none was started (moto is not installed)
  int port = 0, pid = 0;
  if (!(in >> port >> pid) || pid <= 0) return "no S3 server is named in " + stateFile;
  std::remove(stateFile.c_str());
  // Only the server itself, not a process that took its pid after it ended.
  std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
  std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  if (args.find("moto_server") == std::string::npos || args.find(std::to_string(port)) == std::string::npos) return "";
  // Not this process's child: it is gone once it can no longer be signalled.
  if (kill(pid, SIGTERM) != 0) return "";
  for (int i = 0; i < 100 && kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (kill(pid, 0) == 0) kill(pid, SIGKILL);
  return "";
}

std::string S3Server::attach(const std::string& stateFile) {
  std::ifstream in(stateFile);
  int pid = 0;
  if (!(in >> port_ >> pid >> accessKey_ >> secretKey_ >> sessionToken_))
    return "no S3 server is named in " + stateFile;
  // A bucket of this process's own, never one that an earlier process of the
  // same pid used.
  std::random_device random;
  bucket_ = "vesk-test-" + std::to_string(getpid()) + "-" + std::to_string(random() % 1000000);
  {
    std::lock_guard<std::mutex> one(endpointLock());
    ScopedEnv env("AWS_ENDPOINT_URL_S3", endpoint());
    auto session = support::s3::NewSession({{accessKey_, secretKey_, sessionToken_}, region_, "", 120});
    if (!session) return "S3 server of the run: " + session.error().Text();
    auto bucket = support::s3::Bucket::Open(*session, bucket_);
    if (!bucket) return "S3 server of the run: " + bucket.error().Text();
    auto made = (*bucket)->Send({"CreateBucket", "PUT", "", {}, {}, nullptr, 0});
    if (!made) return "S3 server of the run: " + made.error().Text();
    if (made->status != 200) return "S3 server of the run: CreateBucket answered " + std::to_string(made->status);
  }
  return "";  // its signature checks were made when it started
}

RecordingProxy::RecordingProxy(int upstreamPort) : upstreamPort_(upstreamPort) {
  listenFd_ = ListenLoopback(&port_);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

RecordingProxy::~RecordingProxy() {
  stopping_ = true;
  shutdown(listenFd_, SHUT_RDWR);
  acceptor_.join();
  close(listenFd_);
  {
    std::lock_guard<std::mutex> lk(mu_);
    for (int fd : fds_) shutdown(fd, SHUT_RDWR);
  }
  for (auto& t : threads_) t.join();
  for (int fd : fds_) close(fd);
}

std::vector<RecordedRequest> RecordingProxy::Requests() const {
  std::lock_guard<std::mutex> lk(mu_);
  return requests_;
}

void RecordingProxy::acceptLoop() {
  for (;;) {
    int client = accept(listenFd_, nullptr, nullptr);
    if (client < 0) {
      if (stopping_ || errno != EINTR) return;
      continue;
    }
    std::lock_guard<std::mutex> lk(mu_);
    fds_.push_back(client);
    threads_.emplace_back([this, client] { relay(client); });
  }
}

void RecordingProxy::relay(int client) {
  int up = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = loopback(upstreamPort_);
  {
    std::lock_guard<std::mutex> lk(mu_);
    fds_.push_back(up);
  }
  if (connect(up, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    shutdown(client, SHUT_RDWR);
    return;
  }
  // Replies flow back untouched on their own thread.
  std::thread back([client, up] {
    char buf[65536];
    for (;;) {
      ssize_t n = read(up, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t off = 0; off < n;) {
        ssize_t w = write(client, buf + off, static_cast<size_t>(n - off));
        if (w <= 0) return;
        off += w;
      }
    }
    shutdown(client, SHUT_WR);
  });
  std::string head;
  uint64_t bodyLeft = 0;
  char buf[65536];
  for (;;) {
    ssize_t n = read(client, buf, sizeof buf);
    if (n <= 0) break;
    // Record each request head; skip over its body by Content-Length.
    size_t i = 0;
    while (i < static_cast<size_t>(n)) {
      if (bodyLeft > 0) {
        size_t k = std::min<uint64_t>(bodyLeft, static_cast<size_t>(n) - i);
        bodyLeft -= k;
        i += k;
        continue;
      }
      head.push_back(buf[i++]);
      if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) {
        RecordedRequest rr;
        std::istringstream in(head);
        std::string line;
        std::getline(in, line);
        std::istringstream first(line);
        first >> rr.method >> rr.target;
        while (std::getline(in, line) && line != "\r") {
          auto colon = line.find(':');
          if (colon == std::string::npos) continue;
          std::string name = line.substr(0, colon);
          for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
          std::string value = line.substr(colon + 1);
          while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
          while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
          rr.headers[name] = value;
        }
        rr.bodySize = rr.headers.count("content-length") ? std::stoull(rr.headers["content-length"]) : 0;
        bodyLeft = rr.bodySize;
        head.clear();
        std::lock_guard<std::mutex> lk(mu_);
        requests_.push_back(std::move(rr));
      }
    }
    bool ok = true;
    for (ssize_t off = 0; off < n;) {
      ssize_t w = write(up, buf + off, static_cast<size_t>(n - off));
      if (w <= 0) {
        ok = false;
        break;
      }
      off += w;
    }
    if (!ok) break;
  }
  shutdown(up, SHUT_WR);
  back.join();
}

ScopedEnv::ScopedEnv(const std::string& name, const std::string& value) : name_(name) {
  if (const char* v = std::getenv(name.c_str())) {
    had_ = true;
    old_ = v;
  }
  setenv(name.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (had_) {
    setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

std::string S3Server::Object(const std::string& key) const {
  std::lock_guard<std::mutex> one(endpointLock());
  ScopedEnv env("AWS_ENDPOINT_URL_S3", endpoint());
  auto session = support::s3::NewSession({{accessKey_, secretKey_, sessionToken_}, region_, "", 120});
  if (!session) return "<no session>";
  auto bucket = support::s3::Bucket::Open(*session, bucket_);
  if (!bucket) return "<no bucket>";
  auto bytes = (*bucket)->ReadAll(key);
  return bytes ? *bytes : "<missing>";
}

std::vector<std::string> S3Server::OpenUploads(const std::string& prefix) const {
  std::lock_guard<std::mutex> one(endpointLock());
  ScopedEnv env("AWS_ENDPOINT_URL_S3", endpoint());
  auto session = support::s3::NewSession({{accessKey_, secretKey_, sessionToken_}, region_, "", 120});
  if (!session) return {"<error: " + session.error().Text() + ">"};
  auto bucket = support::s3::Bucket::Open(*session, bucket_);
  if (!bucket) return {"<error: " + bucket.error().Text() + ">"};
  auto reply = (*bucket)->Send({"ListMultipartUploads", "GET", "", {{"uploads", ""}}, {}, nullptr, 0});
  if (!reply) return {"<error: " + reply.error().Text() + ">"};
  std::vector<std::string> keys;
  const std::string& body = reply->body;
  for (size_t at = body.find("<Upload>"); at != std::string::npos; at = body.find("<Upload>", at + 1)) {
    size_t k = body.find("<Key>", at), end = body.find("</Key>", at);
    if (k == std::string::npos || end == std::string::npos) break;
    std::string key = body.substr(k + 5, end - k - 5);
    if (key.rfind(prefix, 0) == 0) keys.push_back(std::move(key));
  }
  return keys;
}

}  // namespace testsupport
