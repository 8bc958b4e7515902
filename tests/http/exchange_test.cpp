// The transport's rules as functions, without a socket: which sends and
// connections a request may use, its limits, its cancel flag, and how what curl
// reports becomes the outcome. transport_test and resend_test show them on
// the wire.
#include "support/http/exchange.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace support::http::exchange {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Takes every piece of a reply body and lets the transfer go on; false is the answer that stops
// it.
const BodySink noSink = [](std::string_view) { return true; };

// curl's texts of the codes below (libcurl is loaded only by the transport).
std::string curlText(CURLcode code) {
  // An expected error that holds one of these texts shows that curl's own text was passed on.
  // Aborts and write errors reach the default, whose text no case expects, so their errors must
  // come from the exchange's own rules.
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return "Timeout was reached";
    case CURLE_GOT_NOTHING:
      return "Server returned nothing (no headers, no data)";
    case CURLE_RECV_ERROR:
      return "Recv failure";
    default:
      return "curl error " + std::to_string(code);
  }
}

Request requestOf(const std::string& method) {
  Request r;
  r.method = method;
  r.url = "http://127.0.0.1:9/x";
  return r;
}

TEST(ExchangeRules, APostOrPatchIsSentOnceOnlyAndOnAConnectionUsedWithinTheLastSecond) {
  struct Case {
    const char* method;
    bool onceOnly;
  };
  // CONNECT falls under the once-only rule too, though the test's name leaves it out.
  const Case cases[] = {{"POST", true}, {"PATCH", true},   {"CONNECT", true},  {"GET", false},  {"HEAD", false},
                        {"PUT", false}, {"DELETE", false}, {"OPTIONS", false}, {"TRACE", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(SentOnceOnly(c.method), c.onceOnly);
    // Zero is a limit in its own right and differs from the empty value, which sets none.
    EXPECT_EQ(MaxIdleSeconds(c.method), c.onceOnly ? std::optional<long>(0) : std::nullopt);
    // curl's own resend on a new connection, after a reused one yielded nothing.
    Transfer t(requestOf(c.method), noSink, Clock::now());
    // MaySend is no plain query: the first call uses up the one send of a once-only method, so the
    // second is refused and sets resendRefused. The order of these three checks matters.
    EXPECT_TRUE(t.MaySend());
    EXPECT_EQ(t.MaySend(), !c.onceOnly);
    EXPECT_EQ(t.resendRefused, c.onceOnly);
  }
}

TEST(ExchangeRules, ABodyIsRewoundOnlyWhereItCanBeSentAgain) {
  const std::string bytes = "0123456789";
  const BodySource memory = BodySource::Memory(bytes.data(), bytes.size());
  const BodySource reader = BodySource::Reader(bytes.size(), [](char*, size_t) -> Result<size_t> { return size_t{0}; });
  struct Case {
    const char* name;
    std::string method;
    const BodySource* source;
    // Bytes already handed to curl, set by hand below in place of the reads that would have
    // counted them.
    uint64_t sent;
    curl_off_t offset;
    int origin;
    bool rewinds;
    // Tells the two refusals apart: true when the method forbids another send, false when the
    // source cannot go to that position.
    bool refusedAsResend;
  };
  const Case cases[] = {
      {"memory, from anywhere", "PUT", &memory, 10, 3, SEEK_SET, true, false},
      {"memory, to its end", "PUT", &memory, 10, 10, SEEK_SET, true, false},
      {"memory, past its end", "PUT", &memory, 10, 11, SEEK_SET, false, false},
      {"memory, a negative offset", "PUT", &memory, 10, -1, SEEK_SET, false, false},
      {"memory, from the end", "PUT", &memory, 10, 0, SEEK_END, false, false},
      {"a reader, from where it stands", "PUT", &reader, 4, 4, SEEK_SET, true, false},
      {"a reader, back to its start", "PUT", &reader, 4, 0, SEEK_SET, false, false},
      {"a POST before any of it went out", "POST", &memory, 0, 0, SEEK_SET, true, false},
      {"a POST once some of it went out", "POST", &memory, 1, 0, SEEK_SET, false, true},
      {"a POST from a reader once some went out", "POST", &reader, 4, 4, SEEK_SET, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request r = requestOf(c.method);
    r.bodySource = *c.source;
    Transfer t(r, noSink, Clock::now());
    t.sent = c.sent;
    EXPECT_EQ(t.MayRewind(c.offset, c.origin), c.rewinds);
    // A granted rewind also moves the count of bytes sent to the new offset: from 10 to 3 in the
    // first case. A refused one leaves the count alone, so it stays 10 for offset 11.
    EXPECT_EQ(t.sent, c.rewinds ? static_cast<uint64_t>(c.offset) : c.sent);
    EXPECT_EQ(t.resendRefused, c.refusedAsResend);
  }
}

TEST(ExchangeRules, TheTimeOutIsCutToWhatIsLeftBeforeTheDeadline) {
  const auto now = Clock::now();
  struct Case {
    const char* name;
    std::optional<milliseconds> timeout;
    std::optional<milliseconds> deadlineIn;
    bool expired;
    // Empty both when nothing limits the request and when the deadline has passed; the expired
    // flag tells these apart.
    std::optional<milliseconds> limit;
  };
  const Case cases[] = {
      {"neither", std::nullopt, std::nullopt, false, std::nullopt},
      {"a time-out only", milliseconds(10000), std::nullopt, false, milliseconds(10000)},
      {"a deadline only", std::nullopt, milliseconds(2500), false, milliseconds(2500)},
      {"a deadline before the time-out ends", milliseconds(10000), milliseconds(300), false, milliseconds(300)},
      {"a time-out that ends first", milliseconds(200), milliseconds(5000), false, milliseconds(200)},
      {"a deadline now", milliseconds(10000), milliseconds(0), true, std::nullopt},
      {"a deadline past", std::nullopt, milliseconds(-1), true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request r = requestOf("GET");
    r.timeout = c.timeout;
    if (c.deadlineIn) r.deadline = now + *c.deadlineIn;
    // The smaller of the two limits wins: a time-out of 10000 ms with 300 ms left gives 300. A
    // deadline with exactly 0 ms left counts as expired and is not given as a limit, since curl
    // takes a time-out of 0 to mean none.
    const TimeLimit limit = TimeLimitAt(r, now);
    EXPECT_EQ(limit.expired, c.expired);
    EXPECT_EQ(limit.timeout, c.limit);
  }
}

TEST(ExchangeRules, StallLimitInWholeSecondsOfAtLeastOne) {
  Request r = requestOf("GET");
  EXPECT_EQ(StallSeconds(r), std::nullopt);
  // A limit of 0 is raised to 1 second and not read as "no limit", which only an unset stallLimit
  // means.
  for (auto [limit, expected] : {std::pair{seconds(0), 1L}, {seconds(1), 1L}, {seconds(120), 120L}}) {
    r.stallLimit = limit;
    EXPECT_EQ(StallSeconds(r), expected) << limit.count();
  }
}

// A stall is a silence: the watch stops a transfer once no byte has moved,
// either way, for the whole limit, however slowly bytes came before. curl
// calls it often while bytes move and about once a second while none do.
TEST(ExchangeRules, AStallIsASilenceOfTheWholeLimit) {
  const auto t0 = Clock::now();
  // A byte every 100 s keeps a 120 s limit alive for as long as it comes.
  StallWatch trickle(120, t0);
  // Ten bytes over 1000 seconds, with the watch asked once a second in between. The longest
  // silence is 100 seconds, so a limit on the whole transfer would fail here while a limit on
  // silence holds.
  for (int byte = 1; byte <= 10; ++byte) {
    for (int s = (byte - 1) * 100; s < byte * 100; ++s) {
      ASSERT_FALSE(trickle.StopAt(t0 + seconds(s))) << s;
      // The count is the same as before, so this call must not pass for movement; only the higher
      // count after the inner loop does.
      trickle.Counted(byte - 1, 0, t0 + seconds(s));
    }
    trickle.Counted(byte, 0, t0 + seconds(byte * 100));
  }
  EXPECT_FALSE(trickle.Stopped());

  struct Event {
    seconds at;
    // The counts are running totals, not the bytes since the last event, so movement shows as a
    // change from the previous pair.
    curl_off_t received, sent;  // curl's counts; negative: a line of the reply head came
  };
  struct Case {
    const char* name;
    std::vector<Event> events;
    // When the silence should be counted from, which is not always the time of the last event.
    seconds lastMoved;
  };
  // In the third case the counts at 30 s repeat those at 10 s, but 3 bytes received at 50 s
  // restart the silence, so the stop comes at 170 s. In the last case the head line at 40 s
  // restarts it although the totals still read 0 and 100 at 70 s; the stop comes at 160 s.
  const Case cases[] = {
      {"nothing from the start (connecting, the request going out)", {}, seconds(0)},
      {"the request body going out", {{seconds(10), 0, 4096}, {seconds(20), 0, 8192}}, seconds(20)},
      {"the request body, then the reply body",
       {{seconds(10), 0, 4096}, {seconds(30), 0, 4096}, {seconds(50), 3, 4096}},
       seconds(50)},
      {"counts that stand still", {{seconds(10), 5, 0}, {seconds(60), 5, 0}, {seconds(110), 5, 0}}, seconds(10)},
      {"a line of the reply head", {{seconds(10), 0, 100}, {seconds(40), -1, -1}, {seconds(70), 0, 100}}, seconds(40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StallWatch watch(120, t0);
    EXPECT_TRUE(watch.Watching());
    for (const Event& e : c.events) {
      // A line of the reply head has no count to compare, so it is reported through a call of its
      // own.
      if (e.received < 0) {
        watch.Heard(t0 + e.at);
      } else {
        watch.Counted(e.received, e.sent, t0 + e.at);
      }
      EXPECT_FALSE(watch.StopAt(t0 + e.at));
    }
    // The limit is met at exactly 120 seconds of silence and not a millisecond sooner. Stopped
    // only reports what an earlier StopAt found, so it is read after each of the two calls.
    EXPECT_FALSE(watch.StopAt(t0 + c.lastMoved + seconds(120) - milliseconds(1)));
    EXPECT_FALSE(watch.Stopped());
    EXPECT_TRUE(watch.StopAt(t0 + c.lastMoved + seconds(120)));
    EXPECT_TRUE(watch.Stopped());
  }

  // Without a limit a transfer may wait for as long as it takes.
  StallWatch none(std::nullopt, t0);
  EXPECT_FALSE(none.Watching());
  EXPECT_FALSE(none.StopAt(t0 + std::chrono::hours(24)));
}

TEST(ExchangeRules, ARaisedCancelFlagStopsTheExchangeOnceItsGraceIsOver) {
  std::atomic<bool> raised{true}, lowered{false};
  struct Case {
    const char* name;
    const std::atomic<bool>* flag;
    milliseconds grace;
    bool notSent;
  };
  const Case cases[] = {
      {"no flag", nullptr, milliseconds(0), false},
      {"lowered", &lowered, milliseconds(0), false},
      {"raised", &raised, milliseconds(0), true},
      {"raised, with a grace", &raised, milliseconds(500), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request r = requestOf("DELETE");
    r.cancel = c.flag;
    r.cancelGrace = c.grace;
    // The grace plays no part before the send: a flag that is already raised keeps the request
    // back even with 500 ms allowed.
    EXPECT_EQ(CancelledBeforeSend(r), c.notSent);
  }

  // The grace counts from when the flag is first seen raised.
  std::atomic<bool> flag{false};
  // The watch learns of the flag only when StopAt is called. Raised after the look at 0 ms and
  // first seen at 1000 ms, it stops the transfer at 1000 + 500 = 1500 ms, and 1499 ms is still too
  // early.
  CancelWatch watch(&flag, milliseconds(500));
  const auto t0 = Clock::now();
  EXPECT_FALSE(watch.StopAt(t0));
  flag = true;
  EXPECT_FALSE(watch.StopAt(t0 + milliseconds(1000)));  // first seen here
  EXPECT_FALSE(watch.StopAt(t0 + milliseconds(1499)));
  EXPECT_FALSE(watch.Stopped());
  EXPECT_TRUE(watch.StopAt(t0 + milliseconds(1500)));
  EXPECT_TRUE(watch.Stopped());

  CancelWatch none(nullptr, milliseconds(0));
  EXPECT_FALSE(none.Watching());
  EXPECT_FALSE(none.StopAt(t0));
}

// Each way an exchange ends reads as one error, the first that holds.
TEST(ExchangeRules, TheOutcomeOfAnExchange) {
  const auto t0 = Clock::now();
  const std::string lost =
      "the connection was lost before the reply came; the request may have been carried out and is not sent again";
  // What the callbacks saw.
  enum : unsigned {
    // Separate bits, so that a case can combine several; the loop below turns each into the state
    // that the callbacks would have left in the Transfer.
    Head = 1,
    ResendRefused = 2,
    SinkStopped = 4,
    CancelStopped = 8,
    CallbackFailed = 16,
    StallStopped = 32
  };
  struct Case {
    const char* name;
    std::string method;
    std::optional<milliseconds> timeout;
    std::optional<milliseconds> deadlineIn;  // from t0
    std::optional<seconds> stall;
    CURLcode code;
    milliseconds elapsed;  // from t0, when it ended
    unsigned seen;
    std::string error;  // "": the reply
  };
  const std::nullopt_t none = std::nullopt;
  // CURLE_OPERATION_TIMEDOUT stands for three different ends, told apart by the limits and the
  // time elapsed. With a 10 s time-out and a 2 s stall limit, an end at 2100 ms reads as a stall;
  // with a 120 s stall limit, an end at 10000 ms reads as the time-out; an end at a 300 ms
  // deadline reads as the deadline. The lost-connection text is for once-only methods without a
  // reply head: a GET, or a POST cut in its reply body, keeps curl's text.
  const Case cases[] = {
      {"a reply", "POST", none, none, seconds(120), CURLE_OK, milliseconds(5), Head, ""},
      {"no byte for the stall limit", "GET", none, none, seconds(120), CURLE_ABORTED_BY_CALLBACK, milliseconds(120500),
       Head | StallStopped, "no data moved for 120 seconds"},
      {"a POST that stalls before its reply", "POST", none, none, seconds(2), CURLE_ABORTED_BY_CALLBACK,
       milliseconds(2100), StallStopped, "no data moved for 2 seconds"},
      {"no connection within the stall limit, before the time-out", "POST", milliseconds(10000), none, seconds(2),
       CURLE_OPERATION_TIMEDOUT, milliseconds(2100), 0, "no data moved for 2 seconds"},
      {"the time-out, with a stall limit", "POST", milliseconds(10000), none, seconds(120), CURLE_OPERATION_TIMEDOUT,
       milliseconds(10000), 0, "Timeout was reached"},
      {"the time-out, without one", "POST", milliseconds(10000), none, none, CURLE_OPERATION_TIMEDOUT,
       milliseconds(10000), 0, "Timeout was reached"},
      {"the deadline", "GET", none, milliseconds(300), seconds(120), CURLE_OPERATION_TIMEDOUT, milliseconds(300), 0,
       "the time allowed for the request ran out"},
      {"the stall limit before the deadline", "GET", none, milliseconds(5000), seconds(1), CURLE_ABORTED_BY_CALLBACK,
       milliseconds(1100), StallStopped, "no data moved for 1 seconds"},
      {"a POST without a reply", "POST", none, none, seconds(120), CURLE_GOT_NOTHING, milliseconds(5), 0, lost},
      {"a PATCH whose connection was reset", "PATCH", none, none, none, CURLE_RECV_ERROR, milliseconds(5), 0, lost},
      {"a POST whose resend was refused", "POST", none, none, none, CURLE_ABORTED_BY_CALLBACK, milliseconds(5),
       ResendRefused, lost},
      {"a POST cut in its reply body", "POST", none, none, none, CURLE_RECV_ERROR, milliseconds(5), Head,
       "Recv failure"},
      {"a GET without a reply", "GET", none, none, none, CURLE_GOT_NOTHING, milliseconds(5), 0,
       "Server returned nothing (no headers, no data)"},
      {"stopped by the sink", "GET", none, none, none, CURLE_WRITE_ERROR, milliseconds(5), Head | SinkStopped,
       "the transfer was stopped by its receiver"},
      {"cancelled, also when stalled", "GET", none, none, seconds(1), CURLE_ABORTED_BY_CALLBACK, milliseconds(1100),
       CancelStopped | StallStopped, "the transfer was cancelled"},
      {"a callback's failure", "PUT", none, none, none, CURLE_ABORTED_BY_CALLBACK, milliseconds(5), CallbackFailed,
       "read reads.fq: Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request r = requestOf(c.method);
    r.timeout = c.timeout;
    if (c.deadlineIn) r.deadline = t0 + *c.deadlineIn;
    r.stallLimit = c.stall;
    // The request holds just the address of this flag, so the flag is declared before the Transfer
    // that watches it and outlives it.
    std::atomic<bool> flag{true};
    if (c.seen & CancelStopped) r.cancel = &flag;
    // Worked out at the start of the exchange, as a deadline counts by what was left then; Outcome
    // gets the same value to judge the end by.
    const TimeLimit limit = TimeLimitAt(r, t0);
    Transfer t(r, noSink, t0);
    if (c.seen & Head) {
      // A filled status is what marks that the reply had begun, which decides whether a broken
      // POST counts as lost.
      t.response.status = "201 Created";
      t.response.statusCode = 201;
    }
    t.resendRefused = (c.seen & ResendRefused) != 0;
    t.sinkStopped = (c.seen & SinkStopped) != 0;
    // The flag is already up and the case sets no grace, so this one look is meant to leave the
    // watch stopped.
    if (c.seen & CancelStopped) t.cancel.StopAt(t0);
    if (c.seen & StallStopped) {
      // Nothing has moved since t0, so the watch stops at exactly the limit. A case with
      // StallStopped must therefore set a stall limit, or there is no value to read here.
      EXPECT_TRUE(t.stall.StopAt(t0 + *c.stall));
    }
    if (c.seen & CallbackFailed) t.callbackError = Error("read reads.fq: Input/output error");
    auto out = Outcome(r, limit, t, {c.code, curlText(c.code), c.elapsed, t0 + c.elapsed});
    if (c.error.empty()) {
      ASSERT_TRUE(out) << out.error().Text();
      EXPECT_EQ(out->statusCode, 201);
      continue;
    }
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().Text(), c.method + " " + r.url + ": " + c.error);
    // Callers can tell a cancel or a sink's stop by the error's type, without reading its text.
    // Both checks run for every failed case, so other errors must not carry these types; where
    // cancel and stall are both set, the cancel wins.
    EXPECT_EQ(out.error().As<Cancelled>() != nullptr, (c.seen & CancelStopped) != 0);
    EXPECT_EQ(out.error().As<StoppedBySink>() != nullptr, (c.seen & SinkStopped) != 0);
  }
}

}  // namespace
}  // namespace support::http::exchange
