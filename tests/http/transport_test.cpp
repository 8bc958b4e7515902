/*
 * Drives the HTTP client over loopback sockets and checks what goes out and what comes back:
 * headers, status lines, streamed bodies, time limits, cancellation and refusals. In most tests
 * the fixture's fake REST server gets a route or a scripted reply, the client sends a request, and
 * the test compares the result with the server's request log. Where the timing of single bytes
 * matters, a server for one connection with a hand-written reply takes its place. The last test
 * needs no network and compares the text form of requests and responses.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "support/common/unique_fd.h"
#include "support/fake_rest.h"
#include "support/http/http.h"
#include "support/process.h"
#include "support/s3_server.h"

namespace support::http {
namespace {

using testsupport::FakeReply;
using testsupport::FakeRequest;
using testsupport::FakeRest;
using testsupport::PathParams;
using testsupport::ScopedEnv;

// Waits up to ms for fd to become readable; false on a time-out.
bool readable(int fd, int ms) {
  // poll also returns 1 for a hang-up or an error, so a closed peer counts as readable and the
  // recv that follows reports it. A time-out gives 0 and a failure -1, both false here.
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) == 1;
}

// Reads until the peer closes (or 10 s pass).
void waitForClose(int fd) {
  char buf[4096];
  // Arriving bytes are thrown away. recv gives 0 on an orderly close and -1 on a reset, and either
  // ends the loop. The 10 s start anew with each wait.
  while (readable(fd, 10000) && ::recv(fd, buf, sizeof buf, 0) > 0) {
  }
}

// Serves one connection on 127.0.0.1 with a hand-written reply: reads the
// request head (no byte beyond it), lets reply read the body and write to the
// socket, then closes it.
class OneConnectionServer {
 public:
  // ListenLoopback gets the address of port_ to fill in, so url() is valid once the constructor
  // returns, even before the thread accepts. The reply moves into the thread's closure; whatever
  // it captures by reference has to outlive this server.
  explicit OneConnectionServer(std::function<void(int fd)> reply)
      : listen_(testsupport::ListenLoopback(&port_)), thread_([this, reply = std::move(reply)] { serve(reply); }) {}
  // The path is arbitrary, since serve reads the request head without looking at it.
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/object"; }

 private:
  void serve(const std::function<void(int)>& reply) {
    // Without a client the thread gives up after 10 s, so the join in the destructor cannot wait
    // for ever.
    if (!listen_ || !readable(listen_.get(), 10000)) return;
    support::UniqueFd conn(::accept(listen_.get(), nullptr, nullptr));
    if (!conn) return;
    std::string head;
    char c;
    // One byte per recv stops exactly behind the blank line. A larger read could swallow the start
    // of a request body that reply expects to find in the socket.
    while (!head.ends_with("\r\n\r\n") && readable(conn.get(), 10000)) {
      if (::recv(conn.get(), &c, 1, 0) != 1) return;
      head += c;
    }
    reply(conn.get());
  }

  int port_ = 0;
  support::UniqueFd listen_;
  // Declared last, so the thread starts when the port and the listening socket exist and is joined
  // before either is destroyed.
  std::jthread thread_;
};

// MSG_NOSIGNAL keeps a client that has already hung up from ending the test process with SIGPIPE.
// The result is dropped, so a failed send shows only in what the client receives.
void sendText(int fd, std::string_view text) { (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

// GoogleTest builds a new fixture for each test, and with it a new fake server. That is why tests
// can compare log sizes and connection counts with absolute numbers.
class TransportTest : public ::testing::Test {
 protected:
  FakeRest fake;
  std::string url(const std::string& path) { return "http://" + fake.HostPort() + path; }
  // Do gathers the reply body in the Response; tests that look at the pieces call Stream
  // themselves.
  Result<Response> send(Request r) { return DefaultClient()->Do(r); }
};

// The header names the server saw must equal the row's list, order and repeats included, so a
// header that curl adds by itself fails the row.
TEST_F(TransportTest, RequestGoesOutExactlyAsPrepared) {
  fake.Route(
      "POST", "/echo", [](const FakeRequest&, const PathParams&) { return FakeReply::Json("{}"); }, false);
  struct Case {
    std::string method;
    HeaderList headers;
    std::string body;
    std::vector<std::string> expectedNames;  // every header received, in order
    std::string contentLength;               // "" when none is expected
  };
  // The rows hold cases that curl treats specially: it would drop a header given as a name and
  // colon with no value, yet the empty If-Match must arrive, and a large body must not bring an
  // Expect header. A repeated X-Api-Key stays two fields. An empty POST announces length 0, while
  // GET and DELETE without a body announce none.
  const Case cases[] = {
      // A body-less POST: no Content-Type, Accept or Expect of curl's own.
      {"POST", {{"X-Api-Key", "k"}}, "", {"Host", "X-Api-Key", "Content-Length"}, "0"},
      {"POST",
       {{"Content-Type", "application/json"}, {"Accept", "application/problem+json"}, {"If-Match", ""}},
       std::string(70000, 'x'),
       {"Host", "Content-Type", "Accept", "If-Match", "Content-Length"},
       "70000"},
      {"GET",
       {{"User-Agent", "VESK-CLI/2.37.0"}, {"X-Api-Key", "a"}, {"X-Api-Key", "b"}},
       "",
       {"Host", "User-Agent", "X-Api-Key", "X-Api-Key"},
       ""},
      {"DELETE", {}, "", {"Host"}, ""},
  };
  for (const auto& c : cases) {
    // Only this row's request may be in the log, because log[0] is read below.
    fake.ClearRequests();
    auto r = send({c.method, url("/echo"), c.headers, c.body, std::nullopt});
    ASSERT_TRUE(r.ok()) << r.error().Text();
    auto log = fake.Requests();
    ASSERT_EQ(log.size(), 1u);
    std::vector<std::string> names;
    for (const auto& [k, v] : log[0].headers) names.push_back(k);
    EXPECT_EQ(names, c.expectedNames) << c.method;
    EXPECT_EQ(log[0].method, c.method);
    EXPECT_EQ(log[0].body, c.body);
    EXPECT_EQ(log[0].Header("Content-Length").value_or(""), c.contentLength);
    for (const auto& h : c.headers) {
      // A name can have several values, so the row's value is searched among them: for the
      // repeated X-Api-Key both "a" and "b" must be found.
      auto values = log[0].HeaderValues(h.name);
      EXPECT_NE(std::find(values.begin(), values.end(), h.value), values.end()) << h.name;
    }
  }
}

TEST_F(TransportTest, StatusLineIsKeptAsReceived) {
  struct Case {
    int status;
    std::string reason, expectedStatus;
  };
  // An empty reason expects the standard phrase for the code; the other rows expect the server's
  // own words with their spaces kept.
  const Case cases[] = {
      {404, "", "404 Not Found"},
      {429, "", "429 Too Many Requests"},
      {404, "Nicht gefunden", "404 Nicht gefunden"},
      {200, "All Good Here", "200 All Good Here"},
  };
  for (const auto& c : cases) {
    FakeReply reply = FakeReply::Json(R"({"a":1})", c.status);
    reply.reason = c.reason;
    reply.headers = {{"X-Trace", "t1"}};
    fake.Script("GET", "/status", {reply});
    auto r = send({"GET", url("/status"), {}, "", std::nullopt});
    ASSERT_TRUE(r.ok()) << r.error().Text();
    EXPECT_EQ(r->statusCode, c.status);
    EXPECT_EQ(r->status, c.expectedStatus);
    EXPECT_EQ(r->proto, "HTTP/1.1");
    EXPECT_EQ(r->body, R"({"a":1})");
    // Header returns a pointer that is null for an absent field, hence the ASSERT before it is
    // dereferenced. The lookup ignores case: the field was sent as X-Trace.
    ASSERT_NE(r->Header("x-trace"), nullptr);
    EXPECT_EQ(*r->Header("x-trace"), "t1");
    EXPECT_EQ(*r->Header("content-type"), "application/vnd.quorvane.v3+json");
  }
}

TEST_F(TransportTest, TransportErrorsAndTimeout) {
  // A port with nothing listening.
  std::string dead = "http://127.0.0.1:" + std::to_string(testsupport::FreePort()) + "/x";
  auto refused = send({"GET", dead, {}, "", std::nullopt});
  ASSERT_FALSE(refused.ok());
  // rfind with position 0 can match only at the start, so a result of 0 means the text begins with
  // this prefix. The reason after it is left open.
  EXPECT_EQ(refused.error().Text().rfind("GET " + dead + ": ", 0), 0u) << refused.error().Text();
  // This type marks a transfer that its own receiver ended, so callers can tell the two apart; a
  // refused connection must not carry it.
  EXPECT_EQ(refused.error().As<StoppedBySink>(), nullptr);

  FakeReply slow = FakeReply::Json("{}");
  // The reply is held back 1500 ms against a time-out of 200 ms, which leaves a wide margin on a
  // slow machine.
  slow.delay = std::chrono::milliseconds(1500);
  fake.Script("POST", "/slow", {slow});
  auto timedOut = send({"POST", url("/slow"), {}, "x", std::chrono::milliseconds(200)});
  ASSERT_FALSE(timedOut.ok());
  EXPECT_EQ(timedOut.error().Text().rfind("POST " + url("/slow") + ": ", 0), 0u) << timedOut.error().Text();
}

TEST_F(TransportTest, HeaderWithLineBreakIsRefusedBeforeSending) {
  // The explicit lengths 6 and 3 keep the NUL inside the string. Built from the literal alone, the
  // string would stop before the NUL and be a valid header.
  const std::pair<std::string, std::string> cases[] = {{"X-Bad", "a\r\nInjected: 1"},
                                                       {"X-Bad\n", "a"},
                                                       {std::string("X-Nul\0", 6), "a"},
                                                       {"X-Bad", std::string("a\0b", 3)}};
  for (const auto& [name, value] : cases) {
    auto r = send({"GET", url("/x"), {{name, value}}, "", std::nullopt});
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().Text().find("invalid header field"), std::string::npos) << r.error().Text();
  }
  // The error alone would not show that the request stayed at home; the empty log does.
  EXPECT_TRUE(fake.Requests().empty());
}

// Three requests in a row on the test's thread share one connection, and a second thread opens its
// own: 4 requests over 2 connections.
TEST_F(TransportTest, ConnectionIsKeptAlivePerThread) {
  fake.Route(
      "GET", "/ka", [](const FakeRequest&, const PathParams&) { return FakeReply::Json("{}"); }, false);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(send({"GET", url("/ka"), {}, "", std::nullopt}).ok());
  EXPECT_EQ(fake.ConnectionsAccepted(), 1);
  std::thread other([&] { EXPECT_TRUE(send({"GET", url("/ka"), {}, "", std::nullopt}).ok()); });
  other.join();
  EXPECT_EQ(fake.ConnectionsAccepted(), 2);
  EXPECT_EQ(fake.Requests().size(), 4u);
}

TEST_F(TransportTest, StreamedBodyGoesToTheSink) {
  // The size is no round number and the single 'y' marks a position, so a lost tail or a shifted
  // piece shows, which a run of equal bytes could hide.
  std::string big(3 * 1024 * 1024 + 7, 'x');
  big[12345] = 'y';
  fake.Route(
      "GET", "/big", [&](const FakeRequest&, const PathParams&) { return FakeReply::Json(big); }, false);
  std::string received;
  int chunks = 0;
  auto r = DefaultClient()->Stream({"GET", url("/big"), {}, "", std::nullopt}, [&](std::string_view c) {
    received.append(c);
    ++chunks;
    return true;
  });
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_EQ(r->statusCode, 200);
  // The bytes went to the sink, so the Response holds the head only.
  EXPECT_TRUE(r->body.empty());
  EXPECT_EQ(received, big);
  // More than one call shows that the body is passed on as it arrives and not gathered first.
  EXPECT_GT(chunks, 1);

  // A reader whose window is full stops the transfer: not a failure of the transport.
  const size_t window = 100000;
  std::string kept;
  auto stopped = DefaultClient()->Stream({"GET", url("/big"), {}, "", std::nullopt}, [&](std::string_view c) {
    // substr takes no more than the space left, so kept ends at exactly 100000 bytes. With pieces
    // of 16384 bytes, six make 98304 and the seventh adds 1696; the size then equals the window
    // and false stops the transfer.
    kept.append(c.substr(0, window - kept.size()));
    return kept.size() < window;
  });
  ASSERT_FALSE(stopped.ok());
  EXPECT_NE(stopped.error().Text().find("stopped by its receiver"), std::string::npos);
  // The error carries the reply head, so a receiver that stops early still learns the status and
  // the full length, here 3145735.
  const StoppedBySink* stop = stopped.error().As<StoppedBySink>();
  ASSERT_NE(stop, nullptr) << stopped.error().Text();
  EXPECT_EQ(stop->head.statusCode, 200);
  ASSERT_NE(stop->head.Header("Content-Length"), nullptr);
  EXPECT_EQ(*stop->head.Header("Content-Length"), std::to_string(big.size()));
  EXPECT_EQ(kept, big.substr(0, window));
  // The handle serves the next request normally.
  auto again = send({"GET", url("/big"), {}, "", std::nullopt});
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->body, big);
}

// A larger receive buffer (up to beyond curl's largest, which is clamped)
// changes how the socket is read, not what the sink gets: curl's pieces of at
// most 16 KiB, the whole body; the handle then serves a default request.
TEST_F(TransportTest, AReceiveBufferKeepsTheBodyWhole) {
  std::string big(4 * 1024 * 1024 + 3, 'z');
  big[3 * 1024 * 1024] = 'q';
  fake.Route(
      "GET", "/big", [&](const FakeRequest&, const PathParams&) { return FakeReply::Json(big); }, false);
  // The sizes are 512 KiB, 64 MiB and 0. The 0 stands for the default and comes last, so it runs
  // on a handle that the larger sizes have already used.
  for (size_t buffer : {size_t{512} << 10, size_t{64} << 20, size_t{0}}) {
    Request get{"GET", url("/big"), {}, "", std::nullopt};
    get.receiveBufferSize = buffer;
    std::string received;
    size_t largest = 0;
    auto r = DefaultClient()->Stream(get, [&](std::string_view c) {
      largest = std::max(largest, c.size());
      received.append(c);
      return true;
    });
    ASSERT_TRUE(r.ok()) << buffer << ": " << r.error().Text();
    EXPECT_EQ(received, big) << buffer;
    EXPECT_LE(largest, size_t{16384}) << buffer;
  }
}

TEST_F(TransportTest, RangeGetStreamsThePartialReplyToTheSink) {
  std::string bytes = testsupport::RandomBytes(3 * 1024 * 1024, 5);
  // The range is the second of three MiB. Both ends are inclusive, so it holds 2097151 - 1048576 +
  // 1 = 1048576 bytes, the length compared below.
  Request get{"GET", fake.AddDownload("reads.fq", bytes), {{"Range", "bytes=1048576-2097151"}}, "", std::nullopt};
  get.stallLimit = DefaultStallLimit;
  std::string received;
  auto r = DefaultClient()->Stream(get, [&](std::string_view c) {
    received.append(c);
    return true;
  });
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_EQ(r->statusCode, 206);
  ASSERT_NE(r->Header("content-range"), nullptr);
  EXPECT_EQ(*r->Header("content-range"), "bytes 1048576-2097151/3145728");
  // Comparing inside EXPECT_TRUE makes a failure print a byte count instead of a MiB of binary
  // data.
  EXPECT_TRUE(received == bytes.substr(1048576, 1048576)) << received.size() << " bytes received";
  EXPECT_TRUE(r->body.empty());
  ASSERT_EQ(fake.Requests().size(), 1u);
  EXPECT_EQ(fake.Requests()[0].Header("Range").value_or(""), "bytes=1048576-2097151");
}

// A stall is a silence of the whole limit: bytes that keep moving either way,
// however slowly (here below 1 byte a second), keep a transfer alive.
TEST_F(TransportTest, StallLimitFailsATransferThatStopsMoving) {
  using std::chrono::milliseconds;
  // Slower than a byte a second, with gaps well within the limit of 3 s.
  const milliseconds gap(1250);
  // A gap before each of the five bytes makes 5 * 1250 ms = 6.25 s, over twice the limit of 3 s. A
  // cap on the total time would fail these rows, and so would a minimum rate of one byte a second.
  const std::string trickled = "abcde";
  struct Case {
    const char* name;
    std::function<void(int)> reply;
    std::chrono::seconds limit;
    bool fails;
    std::string received;
    std::string upload;  // a PUT whose body goes out a byte each gap; empty: a GET
  };
  // The head promises 8 bytes, so a client that has received only three must go on waiting.
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n";
  const Case cases[] = {
      {"head, three bytes, then nothing",
       [&](int fd) {
         sendText(fd, head + "abc");
         // The socket has to stay open and silent. Closing it would end the transfer as a short
         // body before the limit is reached.
         waitForClose(fd);
       },
       std::chrono::seconds(1), true, "abc", ""},
      {"one byte each quarter second",
       [&](int fd) {
         sendText(fd, head);
         // Eight bytes at 250 ms each take 2 s, as long as the limit itself, so the silence must
         // be measured from the latest byte and not from the start.
         for (char c : std::string("abcdefgh")) {
           std::this_thread::sleep_for(milliseconds(250));
           sendText(fd, std::string(1, c));
         }
       },
       std::chrono::seconds(2), false, "abcdefgh", ""},
      {"a reply body that trickles",
       [&](int fd) {
         sendText(fd, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n");
         for (char c : trickled) {
           std::this_thread::sleep_for(gap);
           sendText(fd, std::string(1, c));
         }
       },
       std::chrono::seconds(3), false, trickled, ""},
      // The server echoes the body once it is whole.
      {"a request body that trickles",
       [&](int fd) {
         std::string body;
         char c;
         while (body.size() < trickled.size() && readable(fd, 10000) && ::recv(fd, &c, 1, 0) == 1) body += c;
         sendText(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
       },
       std::chrono::seconds(3), false, trickled, trickled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs its own server, since one serves a single connection.
    OneConnectionServer server(c.reply);
    Request get{"GET", server.url(), {}, "", std::nullopt};
    if (!c.upload.empty()) {
      get.method = "PUT";
      // Hands out one byte per call, however much room there is. The position next lives in the
      // closure, which is why the lambda is mutable.
      get.bodySource = BodySource::Reader(c.upload.size(), [&, next = size_t{0}](char* buf, size_t) mutable {
        std::this_thread::sleep_for(gap);
        buf[0] = c.upload[next++];
        return Result<size_t>(size_t{1});
      });
    }
    get.stallLimit = c.limit;
    std::string received;
    auto r = DefaultClient()->Stream(get, [&](std::string_view chunk) {
      received.append(chunk);
      return true;
    });
    // Checked before the outcome, because the row that fails must also have passed its three bytes
    // to the sink.
    EXPECT_EQ(received, c.received);
    if (c.fails) {
      ASSERT_FALSE(r.ok());
      // The method and the number can be fixed here: the only failing row is a GET with a limit of
      // 1 s.
      EXPECT_EQ(r.error().Text(), "GET " + server.url() + ": no data moved for 1 seconds");
    } else {
      ASSERT_TRUE(r.ok()) << r.error().Text();
      EXPECT_EQ(r->statusCode, 200);
    }
  }
}

// A raised cancel flag stops an exchange, also one whose server went silent
// in the middle of the body.
TEST_F(TransportTest, ACancelFlagStopsAnExchangeThatHangs) {
  // Atomic because the server's thread, the raiser and the client's transfer share them. They are
  // declared first so that they outlive both threads.
  std::atomic<bool> cancel{false}, bodyStarted{false};
  OneConnectionServer server([&](int fd) {
    sendText(fd, "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nabc");
    bodyStarted = true;
    waitForClose(fd);
  });
  Request get{"GET", server.url(), {}, "", std::nullopt};
  get.cancel = &cancel;
  // Waits for the start of the body, so the flag goes up in the middle of an exchange and not
  // before the request is sent.
  std::jthread raiser([&] {
    while (!bodyStarted) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    cancel = true;
  });
  std::string received;
  auto r = DefaultClient()->Stream(get, [&](std::string_view chunk) {
    received.append(chunk);
    return true;
  });
  ASSERT_FALSE(r.ok());
  // The error has a type of its own, so a caller can recognise a cancelled transfer without
  // comparing text.
  EXPECT_NE(r.error().As<Cancelled>(), nullptr);
  EXPECT_EQ(r.error().Text(), "GET " + server.url() + ": the transfer was cancelled");
  EXPECT_EQ(received, "abc");
}

// With the flag raised before it goes out a request is not sent, grace or
// not; one in flight when the flag goes up may go on for its grace.
TEST_F(TransportTest, ACancelGraceLetsARequestInFlightFinish) {
  fake.Route(
      "GET", "/quick",
      [](const testsupport::FakeRequest&, const PathParams&) { return testsupport::FakeReply::Json("{}"); }, false);
  std::atomic<bool> cancel{true};
  Request get{"GET", url("/quick"), {}, "", std::nullopt};
  get.cancel = &cancel;
  for (auto grace : {std::chrono::milliseconds(0), std::chrono::milliseconds(30000)}) {
    get.cancelGrace = grace;
    auto r = send(get);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().As<Cancelled>(), nullptr);
  }
  EXPECT_TRUE(fake.Requests().empty());

  // Raised once the request is out: the reply, whose body comes in after the flag, still arrives.
  cancel = false;
  // This runs once the request head has arrived, so the flag surely goes up with the request in
  // flight. The "cd" follows 200 ms later and reaches the body only if the client goes on reading.
  OneConnectionServer raising([&](int fd) {
    cancel = true;
    sendText(fd, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nab");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sendText(fd, "cd");
  });
  Request out{"GET", raising.url(), {}, "", std::nullopt};
  out.cancel = &cancel;
  // Far longer than the reply takes, so the grace cannot run out in this part.
  out.cancelGrace = std::chrono::seconds(30);
  auto r = send(out);
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_EQ(r->body, "abcd");

  // A server that never answers: the grace ends it.
  cancel = false;
  // Shows that the request did go out. Without it, a request refused before sending would give the
  // same Cancelled error and pass.
  std::atomic<bool> asked{false};
  OneConnectionServer silent([&](int fd) {
    asked = true;
    cancel = true;
    waitForClose(fd);
  });
  Request hang{"GET", silent.url(), {}, "", std::nullopt};
  hang.cancel = &cancel;
  // Counts from the raised flag, which the server sets on receiving the request; with no reply,
  // the exchange ends some 300 ms later.
  hang.cancelGrace = std::chrono::milliseconds(300);
  r = send(hang);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().As<Cancelled>(), nullptr);
  EXPECT_TRUE(asked);
}

// A deadline ends an exchange that hears nothing, and a request whose
// deadline has passed is not sent.
TEST_F(TransportTest, ADeadlineEndsTheExchange) {
  OneConnectionServer silent([&](int fd) { waitForClose(fd); });
  Request get{"GET", silent.url(), {}, "", std::nullopt};
  // A deadline is a point on the steady clock, not a duration like the request's time-out, so
  // changes to the wall clock do not move it.
  get.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  auto r = send(get);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Text(), "GET " + silent.url() + ": the time allowed for the request ran out");

  fake.Route(
      "GET", "/late", [](const FakeRequest&, const PathParams&) { return FakeReply::Json("{}"); }, false);
  Request late{"GET", url("/late"), {}, "", std::nullopt};
  late.deadline = std::chrono::steady_clock::now() - std::chrono::milliseconds(1);
  r = send(late);
  ASSERT_FALSE(r.ok());
  // The first request went to the silent server, so any entry in this log would be the late one.
  EXPECT_TRUE(fake.Requests().empty());
}

TEST_F(TransportTest, RedirectIsReturnedNotFollowed) {
  // The target exists, so a client that followed the redirect with a GET would get a good reply,
  // and the log would hold two requests instead of one.
  fake.Route(
      "GET", "/target", [](const FakeRequest&, const PathParams&) { return FakeReply::Json("{}"); }, false);
  for (int status : {301, 302, 307, 308}) {
    SCOPED_TRACE(status);
    fake.ClearRequests();
    FakeReply moved = FakeReply::Json("moved", status);
    moved.headers = {{"Location", url("/target")}};
    fake.Script("POST", "/moved", {moved});
    auto r = send({"POST", url("/moved"), {}, "payload", std::nullopt});
    ASSERT_TRUE(r.ok()) << r.error().Text();
    EXPECT_EQ(r->statusCode, status);
    ASSERT_NE(r->Header("Location"), nullptr);
    EXPECT_EQ(*r->Header("Location"), url("/target"));
    EXPECT_EQ(r->body, "moved");
    EXPECT_EQ(fake.Requests().size(), 1u);
  }
}

TEST_F(TransportTest, BodyFromMemoryOrFromAReader) {
  fake.Route(
      "PUT", "/up", [](const FakeRequest&, const PathParams&) { return FakeReply::Json("{}"); }, false);
  const std::string data = testsupport::RandomBytes(300000, 9);
  // Hands out the data in pieces of at most 7000 bytes; failAt stops it there.
  auto reader = [&](size_t failAt, bool errorAtFail) {
    // Copies of the closure share one offset: the source is copied from the table into the
    // request, and its position must go along. Such a reader therefore serves the data once.
    auto offset = std::make_shared<size_t>(0);
    return [&data, offset, failAt, errorAtFail](char* buf, size_t room) -> Result<size_t> {
      // At failAt the reader either reports an error or returns 0, which means the data has ended.
      // With failAt equal to the full size, that end is the regular one.
      if (*offset >= failAt) {
        if (errorAtFail) return Error("read reads.fq: Input/output error");
        return size_t{0};
      }
      // Given enough room, a failAt of 100000 yields fourteen pieces of 7000 bytes and a last one
      // of 2000.
      size_t n = std::min({room, size_t{7000}, failAt - *offset});
      std::copy_n(data.data() + *offset, n, buf);
      *offset += n;
      return n;
    };
  };
  struct Case {
    const char* name;
    BodySource source;
    std::string error;  // empty: the request succeeds
  };
  // Every reader row declares the full 300000 bytes. The one that ends at 100000 without an error
  // is therefore 200000 short, and the request fails because the announced length cannot be met. A
  // null pointer with size 0 is a valid empty body.
  const Case cases[] = {
      {"memory", BodySource::Memory(data.data(), data.size()), ""},
      {"empty memory", BodySource::Memory(nullptr, 0), ""},
      {"reader", BodySource::Reader(data.size(), reader(data.size(), false)), ""},
      {"reader error", BodySource::Reader(data.size(), reader(100000, true)), "read reads.fq: Input/output error"},
      {"reader ends early", BodySource::Reader(data.size(), reader(100000, false)),
       "the request body ended 200000 bytes short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.ClearRequests();
    Request put{"PUT", url("/up"), {{"Content-MD5", "x"}}, "", std::nullopt};
    put.bodySource = c.source;
    auto r = send(put);
    if (!c.error.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().Text(), "PUT " + url("/up") + ": " + c.error);
      // The reader's error stays reachable as the cause and is not only copied into the text.
      ASSERT_NE(r.error().Cause(), nullptr);
      // A failed row skips the log, as the server may have seen part of the request.
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().Text();
    auto log = fake.Requests();
    ASSERT_EQ(log.size(), 1u);
    std::string sent = c.source.size == 0 ? "" : data;
    EXPECT_EQ(log[0].Header("Content-Length").value_or(""), std::to_string(sent.size()));
    EXPECT_TRUE(log[0].body == sent) << log[0].body.size() << " bytes received";
    // curl would add both fields to some uploads by itself; neither may appear unless the caller
    // sets it.
    EXPECT_FALSE(log[0].Header("Expect"));
    EXPECT_FALSE(log[0].Header("Content-Type"));
  }
}

TEST_F(TransportTest, LoopbackNeverGoesThroughAProxy) {
  fake.Route(
      "GET", "/direct", [](const FakeRequest&, const PathParams&) { return FakeReply::Json("{}"); }, false);
  // Nothing listens on this port, so a request that went through the proxy would fail to connect.
  const std::string deadProxy = "http://127.0.0.1:" + std::to_string(testsupport::FreePort());
  ScopedEnv http("http_proxy", deadProxy);
  ScopedEnv all("ALL_PROXY", deadProxy);
  // The exemption names another host only, so the environment does not excuse loopback; the client
  // has to bypass the proxy by itself.
  ScopedEnv noProxy("NO_PROXY", "example.com");
  auto r = send({"GET", url("/direct"), {}, "", std::nullopt});
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_EQ(fake.Requests().size(), 1u);
}

TEST_F(TransportTest, OversizedReplyHeadAndForeignSchemesAreRefused) {
  FakeReply huge = FakeReply::Json("{}");
  // Forty fields of 30000 bytes make a head of about 1.2 MB, which must fail instead of being
  // gathered in memory.
  for (int i = 0; i < 40; ++i) huge.headers.push_back({"X-Filler-" + std::to_string(i), std::string(30000, 'f')});
  fake.Script("GET", "/huge", {huge});
  auto r = send({"GET", url("/huge"), {}, "", std::nullopt});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Text().rfind("GET " + url("/huge") + ": ", 0), 0u) << r.error().Text();

  testsupport::TempDir dir;
  // The file exists, so a client that accepted file URLs would return its bytes; the error has to
  // come from the scheme.
  testsupport::WriteFile(dir.path() + "/secret", "local bytes");
  auto local = send({"GET", "file://" + dir.path() + "/secret", {}, "", std::nullopt});
  ASSERT_FALSE(local.ok());
  EXPECT_EQ(local.error().Text().rfind("GET file://", 0), 0u) << local.error().Text();
}

TEST(Dump, WireFormWithMaskedHeaders) {
  Request req{"POST",
              "http://127.0.0.1:9/vesk/rest/api/tokens?tenant=t",
              {{"Accept", "a/b"}, {"X-Api-Key", "secret"}, {"authorization", "Bearer jwt"}},
              "",
              std::nullopt};
  constexpr std::string_view masked[] = {"X-Api-Key", "Authorization"};
  // The request line takes path and query from the URL, and Host takes the authority. Masking
  // ignores the case of a name but prints it as the caller wrote it.
  EXPECT_EQ(DumpRequest(req, masked),
            "POST /vesk/rest/api/tokens?tenant=t HTTP/1.1\r\nHost: 127.0.0.1:9\r\nAccept: a/b\r\nX-Api-Key: ****\r\n"
            "authorization: ****\r\nContent-Length: 0\r\n\r\n");
  Response resp;
  resp.proto = "HTTP/1.1";
  resp.status = "201 Created";
  resp.headers = {{"Content-Type", "application/json"}};
  resp.body = "{}";
  EXPECT_EQ(DumpResponse(resp, {}), "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\n\r\n{}");

  // A body the request does not own: its size always, its bytes when they are in memory.
  Request put{"PUT", "http://h/o", {}, "", std::nullopt};
  put.bodySource = BodySource::Memory("abc", 3);
  EXPECT_EQ(DumpRequest(put, {}), "PUT /o HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc");
  // The dump shows the length 5 and no bytes. Calling the reader to show them could use up a body
  // that is still to be sent.
  put.bodySource = BodySource::Reader(5, [](char*, size_t) -> Result<size_t> { return size_t{0}; });
  EXPECT_EQ(DumpRequest(put, {}), "PUT /o HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\n");
}

}  // namespace
}  // namespace support::http
