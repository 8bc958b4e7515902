#pragma once
// An answer that the fake REST service holds back, its head sent, until Open
// (or the end of the test): a scripted reply whose body waits for the test.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "support/fake_rest.h"

namespace testsupport {

class HeldReply {
 public:
  explicit HeldReply(std::string body, int status = 200)
      : gate_(std::make_shared<Gate>()), body_(std::move(body)), status_(status) {}
  ~HeldReply() { Open(); }
  HeldReply(const HeldReply&) = delete;
  HeldReply& operator=(const HeldReply&) = delete;

  FakeReply Reply() const {
    FakeReply r = FakeReply::Json("", status_);
    r.streamSize = body_.size();
    r.stream = [gate = gate_, body = body_](const std::function<bool(const char*, size_t)>& send) {
      std::unique_lock<std::mutex> lock(gate->mu);
      gate->cv.wait(lock, [&] { return gate->open; });
      return send(body.data(), body.size());
    };
    return r;
  }
  void Open() {
    {
      std::lock_guard<std::mutex> lock(gate_->mu);
      gate_->open = true;
    }
    gate_->cv.notify_all();
  }

 private:
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
  };
  std::shared_ptr<Gate> gate_;
  std::string body_;
  int status_;
};

}  // namespace testsupport
