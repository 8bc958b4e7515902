// The FUSE adapter's callbacks, driven through stand-ins of libfuse's entry
// points (no kernel, no mount): a node operation that throws is answered
// EIO, a request answered already is not answered again, and the serving
// goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <new>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/fusekit/fuse_lib.h"

namespace support::fusekit {
namespace {

// One answer of a callback: the request and what it was given.
struct Answer {
  const void* req;
  std::string kind;
  int err = 0;
  bool operator==(const Answer&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const Answer& a) {
    return os << "{" << a.req << " " << a.kind << " " << a.err << "}";
  }
};

// What the stand-ins share with the test.
struct Stand {
  static inline fuse_lowlevel_ops callbacks{};
  static inline void* userdata = nullptr;
  static inline std::vector<Answer> answers;
  static inline std::function<void()> serving;  // the serving loop's work
};

int answered(fuse_req_t req, const char* kind, int err = 0) {
  Stand::answers.push_back({req, kind, err});
  return 0;
}

lib::Api standIns() {
  lib::Api a{};
  a.sessionNew = [](fuse_args*, const fuse_lowlevel_ops* op, size_t, void* userdata) {
    Stand::callbacks = *op;
    Stand::userdata = userdata;
    return reinterpret_cast<fuse_session*>(&Stand::callbacks);
  };
  a.sessionMount = [](fuse_session*, const char*) { return 0; };
  a.sessionUnmount = [](fuse_session*) {};
  a.sessionDestroy = [](fuse_session*) {};
  a.loopConfigCreate = [] { return reinterpret_cast<fuse_loop_config*>(&Stand::userdata); };
  a.loopConfigDestroy = [](fuse_loop_config*) {};
  a.loopConfigSetMaxThreads = [](fuse_loop_config*, unsigned) {};
  a.sessionLoopMt = [](fuse_session*, fuse_loop_config*) {
    Stand::serving();
    return 0;
  };
  a.setSignalHandlers = [](fuse_session*) { return 0; };
  a.removeSignalHandlers = [](fuse_session*) {};
  a.optFreeArgs = [](fuse_args*) {};
  a.reqUserdata = [](fuse_req_t) { return Stand::userdata; };
  a.reqInterruptFunc = [](fuse_req_t, fuse_interrupt_func_t, void*) {};
  a.replyErr = [](fuse_req_t req, int err) { return answered(req, "err", err); };
  a.replyNone = [](fuse_req_t req) { (void)answered(req, "none"); };
  a.replyEntry = [](fuse_req_t req, const fuse_entry_param*) { return answered(req, "entry"); };
  a.replyCreate = [](fuse_req_t req, const fuse_entry_param*, const fuse_file_info*) {
    return answered(req, "create");
  };
  a.replyAttr = [](fuse_req_t req, const struct stat*, double) { return answered(req, "attr"); };
  a.replyReadlink = [](fuse_req_t req, const char*) { return answered(req, "readlink"); };
  a.replyOpen = [](fuse_req_t req, const fuse_file_info*) { return answered(req, "open"); };
  a.replyWrite = [](fuse_req_t req, size_t) { return answered(req, "write"); };
  a.replyBuf = [](fuse_req_t req, const char*, size_t) { return answered(req, "buf"); };
  a.replyStatfs = [](fuse_req_t req, const struct statvfs*) { return answered(req, "statfs"); };
  a.replyXattr = [](fuse_req_t req, size_t) { return answered(req, "xattr"); };
  a.replyLock = [](fuse_req_t req, const struct flock*) { return answered(req, "lock"); };
  a.replyLseek = [](fuse_req_t req, off_t) { return answered(req, "lseek"); };
  a.addDirentry = [](fuse_req_t, char*, size_t, const char*, const struct stat*, off_t) { return size_t{0}; };
  return a;
}

// Node operations that fail as the serving process can: no memory for a
// buffer, a thread that cannot start, anything else thrown.
class Throwing final : public Operations {
 public:
  int Lookup(const Node&, const std::string& name, Entry&) override {
    if (name == "nomem") throw std::bad_alloc();
    return ENOENT;
  }
  int Getattr(const Node&, std::optional<FileHandle>, Attr&) override { return 0; }
  int Read(const Node&, FileHandle fh, size_t, uint64_t, ReadResult& out) override {
    if (fh == 1) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread");
    static const char bytes[] = "abc";
    out.data = std::span<const char>(bytes, 3);
    // Fails once the bytes were sent.
    out.done = [] { throw std::bad_alloc(); };
    return 0;
  }
  int Create(const Node&, const std::string&, int, uint32_t, Entry&, FileHandle&) override { throw 42; }
  void Failed(const char* operation, const char* why) override {
    failures.push_back(std::string(operation) + ": " + why);
  }

  std::vector<std::string> failures;
};

TEST(AdapterTest, AnOperationThatThrowsIsAnsweredEioAndServingGoesOn) {
  static const lib::Api api = standIns();
  Throwing ops;
  int tags[7] = {};
  auto req = [&](int i) { return reinterpret_cast<fuse_req_t>(&tags[i]); };
  Stand::answers.clear();
  Stand::serving = [&] {
    fuse_file_info fi{};
    Stand::callbacks.lookup(req(0), RootIno, "nomem");
    Stand::callbacks.lookup(req(1), RootIno, "other");
    fi.fh = 1;
    Stand::callbacks.read(req(2), RootIno, 3, 0, &fi);
    fi.fh = 2;
    Stand::callbacks.read(req(3), RootIno, 3, 0, &fi);
    Stand::callbacks.create(req(4), RootIno, "new", 0600, &fi);
    Stand::callbacks.getattr(req(5), RootIno, nullptr);
    Stand::callbacks.forget(req(6), 12345, 1);
  };
  MountOptions options;
  options.fsName = "test";
  EXPECT_FALSE(lib::ServeWith(api, "/nowhere", options, ops));

  const std::vector<Answer> want = {
      {req(0), "err", EIO}, {req(1), "err", ENOENT}, {req(2), "err", EIO}, {req(3), "buf", 0},
      {req(4), "err", EIO}, {req(5), "attr", 0},     {req(6), "none", 0},
  };
  EXPECT_EQ(Stand::answers, want) << "one answer per request, in order";
  const std::string unavailable = std::make_error_code(std::errc::resource_unavailable_try_again).message();
  const std::vector<std::string> failures = {
      "Lookup: std::bad_alloc",
      "Read: thread: " + unavailable,
      "Read: std::bad_alloc",
      "Create: an unknown exception",
  };
  EXPECT_EQ(ops.failures, failures);
}

// What the adapter asks of the kernel at the start: reads sent by the reading
// process (so that its signals interrupt them), and no attribute request
// before each read of an open file; the rest of libfuse's defaults stay.
TEST(AdapterTest, InitTurnsOffBackgroundReadsAndTheAttributeCheckOfEachRead) {
  static const lib::Api api = standIns();
  Throwing ops;
  constexpr unsigned off = FUSE_CAP_ASYNC_READ | FUSE_CAP_ASYNC_DIO | FUSE_CAP_AUTO_INVAL_DATA;
  constexpr unsigned kept = FUSE_CAP_PARALLEL_DIROPS | FUSE_CAP_READDIRPLUS | FUSE_CAP_SPLICE_MOVE;
  fuse_conn_info conn{};
  conn.capable = off | kept;
  conn.want = off | kept;
  Stand::serving = [&] { Stand::callbacks.init(Stand::userdata, &conn); };
  MountOptions options;
  options.fsName = "test";
  EXPECT_FALSE(lib::ServeWith(api, "/nowhere", options, ops));
  EXPECT_EQ(conn.want, kept);
}

// A read that waits on its store until it is interrupted.
class Waiting final : public Operations {
 public:
  int Getattr(const Node&, std::optional<FileHandle>, Attr&) override { return 0; }
  int Read(const Node&, FileHandle, size_t, uint64_t, ReadResult&) override {
    const std::atomic<bool>* interrupt = RequestInterrupt();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!interrupt->load() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return interrupt->load() ? EINTR : EIO;
  }
};

// Serving that ends (a signal, an unmount) interrupts the reads in flight,
// and those that come after, so that the loop that waits for them ends.
TEST(AdapterTest, ServingThatEndsInterruptsTheReads) {
  static std::atomic<int> exited{0};
  static const lib::Api api = [] {
    lib::Api a = standIns();
    a.sessionExited = [](fuse_session*) { return exited.load(); };
    return a;
  }();
  Waiting ops;
  int tags[3] = {};
  auto req = [&](int i) { return reinterpret_cast<fuse_req_t>(&tags[i]); };
  Stand::answers.clear();
  Stand::serving = [&] {
    fuse_file_info fi{};
    exited = 1;
    Stand::callbacks.read(req(0), RootIno, 3, 0, &fi);
    Stand::callbacks.read(req(1), RootIno, 3, 0, &fi);
    Stand::callbacks.getattr(req(2), RootIno, nullptr);
  };
  MountOptions options;
  options.fsName = "test";
  EXPECT_FALSE(lib::ServeWith(api, "/nowhere", options, ops));
  const std::vector<Answer> want = {{req(0), "err", EINTR}, {req(1), "err", EINTR}, {req(2), "attr", 0}};
  EXPECT_EQ(Stand::answers, want);
}

}  // namespace
}  // namespace support::fusekit
