// Memory that a command cannot have ends it with one error line and status
// 1, not an abort: a listing whose reply cannot be held under a limit on the
// process's address space.
#include <sys/resource.h>

#include <string>

#include "e2e_cmds/cmds_fixture.h"

namespace cmdse2e {
namespace {

// A page of projects with long descriptions, made as it is sent.
testsupport::FakeReply HugePage(size_t items, size_t descriptionBytes) {
  const std::string head = R"({"items":[)";
  const std::string tail = R"(],"totalItemCount":)" + std::to_string(items) + "}";
  const std::string before = R"({"id":"p-9","name":"big","active":true,"description":")";
  const std::string after = R"("})";
  const size_t item = before.size() + descriptionBytes + after.size();
  testsupport::FakeReply reply;
  reply.streamSize = head.size() + items * item + (items - 1) + tail.size();
  reply.stream = [=](const std::function<bool(const char*, size_t)>& send) {
    const std::string description(descriptionBytes, 'x');
    if (!send(head.data(), head.size())) return false;
    for (size_t i = 0; i < items; ++i) {
      if (i > 0 && !send(",", 1)) return false;
      if (!send(before.data(), before.size()) || !send(description.data(), description.size()) ||
          !send(after.data(), after.size())) {
        return false;
      }
    }
    return send(tail.data(), tail.size());
  };
  return reply;
}

TEST_F(CmdsTest, AListingWhoseReplyCannotBeHeldEndsWithOneLine) {
#ifdef VESK_SANITIZERS
  GTEST_SKIP() << "the " VESK_SANITIZERS " build reserves address space that a limit on it would refuse";
#endif
  // 200 MiB of reply (below the cap on a reply's size) in a process limited to 160 MiB of address space.
  constexpr uint64_t limit = uint64_t{160} << 20;
  for (const std::string format : {"table", "json", "yaml"}) {
    rest.Script("GET", "/vesk/rest/api/projects", {HugePage(200, size_t{1} << 20)});
    testsupport::RunOptions opts;
    opts.env = {{"VESK_CLI_HOME", home.Path()}, {"VESK_USE_HTTP", "1"}};
    opts.limits = {{RLIMIT_AS, limit}};
    auto r = testsupport::RunVeskv2({"projects", "list", "-o", format}, opts);
    EXPECT_EQ(r.status, 1) << format << ": " << r.err;
    EXPECT_EQ(r.signal, 0) << format;
    EXPECT_EQ(r.out, HTTP + "out of memory\n") << format;
    EXPECT_EQ(r.err, "") << format;
  }
}

}  // namespace
}  // namespace cmdse2e
