// The generic record rules, over a record made only for these tests that has
// every presence word and every field type.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "sdk/model_core.h"

namespace probe {

using veskv2::sdk::List;
using veskv2::sdk::Map;
using veskv2::sdk::Time;

// Each row gives a field's type, name and presence word. Row order matters for YAML, which follows
// it, while JSON output sorts its keys. Here the two orders differ: JSON writes
// {"count":0,"name":""} and YAML writes name before count.
#define VESK_FIELDS_Inner(F)     \
  F(std::string, Name, required) \
  F(int32_t, Count, required)
VESK_RECORD(Inner)

#define VESK_FIELDS_Probe(F)                  \
  F(std::string, ReqStr, required)            \
  F(int32_t, ReqInt, required)                \
  F(int64_t, ReqLong, required)               \
  F(bool, ReqBool, required)                  \
  F(Time, ReqTime, required)                  \
  F(List<std::string>, ReqList, required)     \
  F(Map<std::string>, ReqMap, required)       \
  F(Inner, ReqRec, required)                  \
  F(std::string, NulStr, required_nullable)   \
  F(Inner, NulRec, required_nullable)         \
  F(std::string, OptStr, optional)            \
  F(Inner, OptRec, optional)                  \
  F(List<std::string>, OptIds, optional)      \
  F(std::string, OnStr, optional_nullable)    \
  F(Time, OnTime, optional_nullable)          \
  F(Inner, OnRec, optional_nullable)          \
  F(int64_t, OnLong, optional_nullable)       \
  F(List<std::string>, OlTags, optional_list) \
  F(List<Inner>, OlRecs, optional_list)
VESK_RECORD(Probe)

// A page of probes, as the paged lists of the service are.
#define VESK_FIELDS_ProbePage(F)  \
  F(List<Probe>, Items, required) \
  F(std::string, NextPageToken, optional_nullable)
VESK_RECORD(ProbePage)

VESK_DEFINE_RECORD(Inner)
VESK_DEFINE_RECORD(Probe)
VESK_DEFINE_RECORD(ProbePage)

}  // namespace probe

namespace {

using probe::Inner;
using probe::Probe;
using probe::ProbePage;
using veskv2::sdk::List;
using veskv2::sdk::Time;
using Json = nlohmann::json;

// Both fields of Inner are required, so its JSON follows from the two arguments alone: inner("n",
// 2) is written as {"count":2,"name":"n"}. The tests rely on that when they spell out the expected
// text of nested records.
Inner inner(std::string name, int32_t count) {
  Inner i;
  i.SetName(std::move(name));
  i.SetCount(count);
  return i;
}

// A failed write is recorded with EXPECT rather than ASSERT, since ASSERT cannot be used in a
// function that returns a value. The test then goes on with an empty string, which is not valid
// JSON, so keyOf throws a parse exception on it.
std::string marshal(const veskv2::sdk::Model& m) {
  auto r = m.MarshalJSON();
  EXPECT_TRUE(r.ok()) << r.error().Text();
  return r.ok() ? *r : "";
}

// The JSON text of one key of the record's JSON, or "<absent>".
std::string keyOf(const veskv2::sdk::Model& m, const std::string& key) {
  auto j = Json::parse(marshal(m));
  // Testing with contains first keeps a missing key apart from a null one, because operator[] on a
  // non-const object would insert null for a missing key.
  return j.contains(key) ? j[key].dump() : "<absent>";
}

// One row of the write table. The setter runs on a fresh Probe, so a row with an empty lambda
// shows what an untouched field writes. The wanted text must be in the compact form of dump,
// without spaces.
struct WriteCase {
  const char* name;
  std::function<void(Probe&)> set;
  const char* key;
  const char* want;  // JSON text of the key, or "<absent>"
};

TEST(RecordWrite, PresenceWordsAndStates) {
  // The int64 row uses -(2^53 + 1), a whole number that a double cannot hold: a writer going
  // through double would print -9007199254740992. The optIds rows show that "set" and "present"
  // are separate for an optional list: left unset the key is missing, set to an absent list it is
  // null, and set to an empty list it is [].
  const WriteCase cases[] = {
      // required: always written, zero values included; an absent list or map as null
      {"required string zero", [](Probe&) {}, "reqStr", R"("")"},
      {"required int zero", [](Probe&) {}, "reqInt", "0"},
      {"required bool false", [](Probe&) {}, "reqBool", "false"},
      {"required time zero", [](Probe&) {}, "reqTime", R"("0001-01-01T00:00:00Z")"},
      {"required list absent", [](Probe&) {}, "reqList", "null"},
      {"required list empty", [](Probe& p) { p.SetReqList(List<std::string>::Empty()); }, "reqList", "[]"},
      {"required map absent", [](Probe&) {}, "reqMap", "null"},
      {"required map keys sorted",
       [](Probe& p) {
         // The keys are given out of order and in mixed case. Byte order puts B (0x42) before a
         // (0x61) and b (0x62), which is not what a sort ignoring case would give.
         p.SetReqMap(std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}, {"B", "3"}});
       },
       "reqMap", R"({"B":"3","a":"1","b":"2"})"},
      {"required record zero", [](Probe&) {}, "reqRec", R"({"count":0,"name":""})"},
      {"required int64 large", [](Probe& p) { p.SetReqLong(-9007199254740993); }, "reqLong", "-9007199254740993"},
      // required nullable: always written, null when it holds nothing
      {"required nullable unset", [](Probe&) {}, "nulStr", "null"},
      {"required nullable value", [](Probe& p) { p.SetNulStr("v"); }, "nulStr", R"("v")"},
      {"required nullable record unset", [](Probe&) {}, "nulRec", "null"},
      {"required nullable record", [](Probe& p) { p.SetNulRec(inner("n", 2)); }, "nulRec", R"({"count":2,"name":"n"})"},
      // optional: written only when it holds a value
      {"optional absent", [](Probe&) {}, "optStr", "<absent>"},
      {"optional empty text", [](Probe& p) { p.SetOptStr(""); }, "optStr", R"("")"},
      {"optional record", [](Probe& p) { p.SetOptRec(Inner()); }, "optRec",
       R"({"count":0,"name":"")"
       "}"},
      {"optional list unset", [](Probe&) {}, "optIds", "<absent>"},
      {"optional list set absent", [](Probe& p) { p.SetOptIds(List<std::string>()); }, "optIds", "null"},
      {"optional list set empty", [](Probe& p) { p.SetOptIds(List<std::string>::Empty()); }, "optIds", "[]"},
      // optional nullable: absent, null or a value
      {"optional nullable untouched", [](Probe&) {}, "onStr", "<absent>"},
      {"optional nullable nil", [](Probe& p) { p.SetOnStrNil(); }, "onStr", "null"},
      {"optional nullable value", [](Probe& p) { p.SetOnStr("x"); }, "onStr", R"("x")"},
      {"optional nullable empty text", [](Probe& p) { p.SetOnStr(""); }, "onStr", R"("")"},
      {"optional nullable unset again",
       [](Probe& p) {
         // Unsetting has to take the field back to absent, not to null. If it cleared the value
         // but left the set mark, the key would be written as null.
         p.SetOnStr("x");
         p.UnsetOnStr();
       },
       "onStr", "<absent>"},
      {"optional nullable time nil", [](Probe& p) { p.SetOnTimeNil(); }, "onTime", "null"},
      {"optional nullable record nil", [](Probe& p) { p.SetOnRecNil(); }, "onRec", "null"},
      {"optional nullable int64 zero", [](Probe& p) { p.SetOnLong(0); }, "onLong", "0"},
      // optional list: written when present, an empty one as []
      {"optional list absent", [](Probe&) {}, "olTags", "<absent>"},
      {"optional list empty", [](Probe& p) { p.SetOlTags(List<std::string>::Empty()); }, "olTags", "[]"},
      {"optional list values",
       [](Probe& p) {
         p.SetOlTags({"a", "b"});
       },
       "olTags", R"(["a","b"])"},
      {"optional list of records", [](Probe& p) { p.SetOlRecs({inner("a", 1)}); }, "olRecs",
       R"([{"count":1,"name":"a"}])"},
  };
  for (const auto& c : cases) {
    Probe p;
    c.set(p);
    EXPECT_EQ(keyOf(p, c.key), c.want) << c.name;
  }
}

TEST(RecordWrite, KeysInByteOrderNotDeclarationOrder) {
  Probe p;
  p.SetOnStr("x");
  p.SetOlTags(List<std::string>::Empty());
  // The whole text is compared, so a stray or missing key fails too. NulStr is declared before
  // NulRec, yet nulRec comes first because R (0x52) sorts before S (0x53). Untouched optional
  // fields leave no key, while required nullable ones appear as null.
  EXPECT_EQ(marshal(p),
            R"({"nulRec":null,"nulStr":null,"olTags":[],"onStr":"x","reqBool":false,"reqInt":0,"reqList":null,)"
            R"("reqLong":0,"reqMap":null,"reqRec":{"count":0,"name":""},"reqStr":"",)"
            R"("reqTime":"0001-01-01T00:00:00Z"})");
}

TEST(RecordWrite, EscapesRecordText) {
  const std::pair<std::string, std::string> cases[] = {
      {"a<b", R"("a\u003cb")"},      {"x>y&z", R"("x\u003ey\u0026z")"},
      {"q\"\\", R"("q\"\\")"},       {"line\nsep\xe2\x80\xa8", R"("line\nsep\u2028")"},
      {"bad\xff", R"("bad\ufffd")"},
  };
  for (const auto& [in, want] : cases) {
    Probe p;
    p.SetReqStr(in);
    // Both sides go through parse and dump, so this checks the decoded value: the invalid byte
    // 0xff must come back as U+FFFD.
    EXPECT_EQ(keyOf(p, "reqStr"), Json::parse(want).dump()) << in;
    // This checks the escaped spelling itself. A writer that left "<" as it is would pass the
    // check above, since both spellings decode to the same text, and fail here.
    EXPECT_NE(marshal(p).find(want), std::string::npos) << marshal(p);
  }
}

TEST(RecordWrite, YearOutsideRangeFailsTheWhole) {
  // The two years lie just outside the range 0 to 9999 that four digits can write. The bad time
  // sits in an optional field, yet the write of the whole record fails instead of leaving that key
  // out.
  for (int64_t year : {-1, 10000}) {
    Probe p;
    p.SetOnTime(Time::Date(year, 1, 1));
    EXPECT_FALSE(p.MarshalJSON().ok()) << year;
  }
  Probe p;
  p.SetOlRecs({inner("a", 1)});
  // Year 0 is the lowest year that can be written and is padded to four digits.
  p.SetReqTime(Time::Date(0, 1, 1));
  EXPECT_EQ(keyOf(p, "reqTime"), R"("0000-01-01T00:00:00Z")");
}

// One row of the read table. The check looks at the getters after the read, then the same record
// is written and one key compared, so a state that is read properly but lost on the way out also
// fails.
struct ReadCase {
  const char* json;
  std::function<void(const Probe&)> check;
  const char* key;
  const char* writtenBack;
};

TEST(RecordRead, AbsentNullAndValueStayApart) {
  // Null has a different effect for each presence word: it makes an optional field absent, is kept
  // as a state of its own in a nullable one, and leaves a required plain value alone. In the row
  // with reqStr and REQSTR both keys reach the same field, so the later null meets "a" and changes
  // nothing. A null item in olRecs still counts and becomes a zero record, which gives a size of
  // 2.
  const ReadCase cases[] = {
      {R"({})", [](const Probe& p) { EXPECT_FALSE(p.HasOnStr()); }, "onStr", "<absent>"},
      {R"({"onStr":null})",
       [](const Probe& p) {
         EXPECT_TRUE(p.HasOnStr());
         // The pair holds a pointer to the value and a set mark. A null pointer with a true mark
         // means that null was given explicitly. The plain getter cannot show this, as it returns
         // the zero value for null.
         auto [v, set] = p.GetOnStrOk();
         EXPECT_EQ(v, nullptr);
         EXPECT_TRUE(set);
         EXPECT_EQ(p.GetOnStr(), "");
       },
       "onStr", "null"},
      {R"({"onStr":"v"})", [](const Probe& p) { EXPECT_EQ(p.GetOnStr(), "v"); }, "onStr", R"("v")"},
      {R"({"onRec":null})",
       [](const Probe& p) {
         EXPECT_TRUE(p.HasOnRec());
         // Reading through a null record gives a zero Inner, so callers can chain getters without
         // a test for null first.
         EXPECT_EQ(p.GetOnRec().GetName(), "");
       },
       "onRec", "null"},
      {R"({"onTime":null})", [](const Probe& p) { EXPECT_TRUE(p.GetOnTime().IsZero()); }, "onTime", "null"},
      {R"({})",
       [](const Probe& p) {
         // An absent key and a null one are both written back as null here, because the field is
         // required. The set mark is where the difference shows: false in this row, true in the
         // next.
         auto [v, set] = p.GetNulStrOk();
         EXPECT_EQ(v, nullptr);
         EXPECT_FALSE(set);
       },
       "nulStr", "null"},
      {R"({"nulStr":null})", [](const Probe& p) { EXPECT_TRUE(p.GetNulStrOk().second); }, "nulStr", "null"},
      // null leaves a required plain value as it is and makes a list absent
      {R"({"reqStr":"a","REQSTR":null})", [](const Probe& p) { EXPECT_EQ(p.GetReqStr(), "a"); }, "reqStr", R"("a")"},
      {R"({"reqList":null})", [](const Probe& p) { EXPECT_FALSE(p.GetReqList().IsPresent()); }, "reqList", "null"},
      {R"({"reqList":[]})",
       [](const Probe& p) {
         // An empty list is present and a null list is not, although both hold no items. Code that
         // tests only empty() would treat them alike, and the record would lose the difference
         // between [] and null.
         EXPECT_TRUE(p.GetReqList().IsPresent());
         EXPECT_TRUE(p.GetReqList().empty());
       },
       "reqList", "[]"},
      {R"({"reqMap":{}})", [](const Probe& p) { EXPECT_TRUE(p.GetReqMap().IsPresent()); }, "reqMap", "{}"},
      {R"({"optStr":null})", [](const Probe& p) { EXPECT_FALSE(p.HasOptStr()); }, "optStr", "<absent>"},
      {R"({"optStr":""})", [](const Probe& p) { EXPECT_TRUE(p.HasOptStr()); }, "optStr", R"("")"},
      {R"({"optIds":null})", [](const Probe& p) { EXPECT_FALSE(p.HasOptIds()); }, "optIds", "<absent>"},
      {R"({"optIds":[]})", [](const Probe& p) { EXPECT_TRUE(p.HasOptIds()); }, "optIds", "[]"},
      {R"({"olTags":null})", [](const Probe& p) { EXPECT_FALSE(p.HasOlTags()); }, "olTags", "<absent>"},
      {R"({"olTags":[]})", [](const Probe& p) { EXPECT_TRUE(p.HasOlTags()); }, "olTags", "[]"},
      {R"({"olRecs":[{"name":"a"},null]})", [](const Probe& p) { EXPECT_EQ(p.GetOlRecs().size(), 2u); }, "olRecs",
       R"([{"count":0,"name":"a"},{"count":0,"name":""}])"},
      // keys match exactly, else ignoring letter case; unknown keys are ignored
      {R"({"REQSTR":"a","unknown":{"x":[1]}})", [](const Probe& p) { EXPECT_EQ(p.GetReqStr(), "a"); }, "reqStr",
       R"("a")"},
      {R"({"OnStr":null})", [](const Probe& p) { EXPECT_TRUE(p.HasOnStr()); }, "onStr", "null"},
      {R"({"reqTime":"2024-03-01T10:00:00.5-07:30"})", [](const Probe&) {}, "reqTime",
       R"("2024-03-01T10:00:00.5-07:30")"},
      {R"({"reqLong":9223372036854775807})", [](const Probe&) {}, "reqLong", "9223372036854775807"},
      {R"({"reqInt":-2147483648})", [](const Probe&) {}, "reqInt", "-2147483648"},
  };
  for (const auto& c : cases) {
    Probe p;
    auto err = p.UnmarshalJSON(c.json);
    // A returned error converts to true, so false means success. The text after << is evaluated
    // only when the assertion fails, which is why err->Text() is not called on an empty error.
    ASSERT_FALSE(err) << c.json << ": " << err->Text();
    c.check(p);
    EXPECT_EQ(keyOf(p, c.key), c.writtenBack) << c.json;
  }
}

// One row of the error table. The record is still examined after the error, because fields read
// before or around the bad one keep their values. An empty key turns the matching check off.
struct ErrorCase {
  const char* json;
  const char* errorHas;    // part of the error text
  const char* readKey;     // a key that was still read (or "" for none)
  const char* notReadKey;  // a key after the stop that was not read (or "")
};

TEST(RecordRead, WrongTypesSkipOrStop) {
  // The integer rows are strict about form as well as range: 1.5 is not whole, 2147483648 is one
  // above the largest int32, and 1e3 is refused although its value is whole. With two bad fields,
  // reqBool and then reqInt, the error names reqBool, yet optStr after both is still read.
  const ErrorCase cases[] = {
      // a plain type mismatch is skipped; the rest is read; the first such field is named
      {R"({"reqInt":"x","optStr":"b"})", "Probe.reqInt", "optStr", ""},
      {R"({"reqBool":"x","reqInt":"y","optStr":"b"})", "Probe.reqBool", "optStr", ""},
      {R"({"reqInt":1.5,"optStr":"b"})", "Probe.reqInt", "optStr", ""},
      {R"({"reqInt":2147483648,"optStr":"b"})", "Probe.reqInt", "optStr", ""},
      {R"({"reqLong":1e3,"optStr":"b"})", "Probe.reqLong", "optStr", ""},
      {R"({"reqStr":{"a":1},"optStr":"b"})", "Probe.reqStr", "optStr", ""},
      {R"({"reqList":"x","optStr":"b"})", "Probe.reqList", "optStr", ""},
      {R"({"reqRec":{"count":"x","name":"n"},"optStr":"b"})", "Probe.reqRec.count", "optStr", ""},
      {R"({"reqRec":[],"optStr":"b"})", "Probe.reqRec", "optStr", ""},
      {R"({"olTags":[1,"a"],"optStr":"b"})", "Probe.olTags", "optStr", ""},
      // a bad date-time or a bad value inside a nullable wrapper stops at that key
      {R"({"optStr":"b","reqTime":"2024-13-01T00:00:00Z","reqStr":"late"})", "2024-13-01", "optStr", "reqStr"},
      {R"({"optStr":"b","reqTime":5,"reqStr":"late"})", "reqTime", "optStr", "reqStr"},
      {R"({"optStr":"b","onStr":5,"reqStr":"late"})", "Probe.onStr", "optStr", "reqStr"},
      {R"({"optStr":"b","onRec":{"count":"x"},"reqStr":"late"})", "Probe.onRec.count", "optStr", "reqStr"},
      {R"({"optStr":"b","nulRec":"x","reqStr":"late"})", "Probe.nulRec", "optStr", "reqStr"},
  };
  for (const auto& c : cases) {
    Probe p;
    auto err = p.UnmarshalJSON(c.json);
    ASSERT_TRUE(err) << c.json;
    EXPECT_NE(err->Text().find(c.errorHas), std::string::npos) << c.json << " -> " << err->Text();
    // The first character is tested, which is the terminating zero for an empty string. A row that
    // names a key here gives it the value "b" in its JSON.
    if (*c.readKey) {
      EXPECT_EQ(keyOf(p, c.readKey), R"("b")") << c.json;
    }
    if (*c.notReadKey) {
      // The JSON offers "late" for this key after the bad value. Finding the zero value of the
      // required string instead proves that reading stopped before it.
      EXPECT_EQ(keyOf(p, c.notReadKey), R"("")") << c.json;
    }
  }
}

// A number literal beyond a double's range is valid JSON: a value that fits
// no field (a type error of its field, a stop inside a nullable wrapper) and
// is ignored under an unknown key.
TEST(RecordRead, ANumberBeyondADoublesRangeFitsNoField) {
  // This is 9e399 written out in full, beyond the largest double (about 1.8e308), so the error
  // quotes its digits, cut after 64 of them. The one below is 9e299, which a double can hold, so
  // the error quotes the converted number, 9e+299.
  const std::string digits400 = "9" + std::string(399, '0');
  const std::string digits300 = "9" + std::string(299, '0');
  struct Case {
    std::string json;
    std::string error;  // the error's text from "cannot unmarshal" on, empty for none
    bool readsOptStr;   // "optStr" (before or after the number) was read
  };
  // The wanted texts show which form an error quotes. A number beyond a double's range keeps its
  // own spelling, as 1e999 or -1E+400 do. One within range is printed from the converted value:
  // 1.7976931348623157e308 gains a plus sign, 1e-999 becomes 0.0 and -0E-0000 becomes -0.0. The
  // last two rows mix both kinds in one reply, and each must still be quoted in its own form.
  const Case cases[] = {
      {R"({"reqInt":1e999,"optStr":"b"})", "cannot unmarshal number 1e999 into field Probe.reqInt of type int32", true},
      {R"({"optStr":"b","reqLong":-1E+400})", "cannot unmarshal number -1E+400 into field Probe.reqLong of type int64",
       true},
      {R"({"reqStr":2e308,"optStr":"b"})", "cannot unmarshal number 2e308 into field Probe.reqStr of type string",
       true},
      {R"({"reqLong":)" + digits400 + R"(,"optStr":"b"})",
       "cannot unmarshal number " + digits400.substr(0, 64) + "... into field Probe.reqLong of type int64", true},
      {R"({"reqLong":)" + digits300 + R"(,"optStr":"b"})",
       "cannot unmarshal number 9e+299 into field Probe.reqLong of type int64", true},
      {R"({"olTags":["a",-0.5e99999999999999999999],"optStr":"b"})",
       "cannot unmarshal number -0.5e99999999999999999999 into field Probe.olTags of type string", true},
      {R"({"reqRec":{"count":1e999,"name":"n"},"optStr":"b"})",
       "cannot unmarshal number 1e999 into field Probe.reqRec.count of type int32", true},
      // a nullable wrapper stops the read at its key
      {R"({"optStr":"b","onLong":1e999,"reqStr":"late"})",
       "cannot unmarshal number 1e999 into field Probe.onLong of type int64", true},
      // under unknown keys, however deep
      {R"({"unknown":1e999,"more":[2e308,{"x":-1e400}],"optStr":"b"})", "", true},
      // one too small to hold reads as 0; the largest double is one
      {R"({"reqInt":1e-999,"optStr":"b"})", "cannot unmarshal number 0.0 into field Probe.reqInt of type int32", true},
      {R"({"reqInt":1.7976931348623157e308,"optStr":"b"})",
       "cannot unmarshal number 1.7976931348623157e+308 into field Probe.reqInt of type int32", true},
      // the literal a number beyond the range is read as, when a reply holds it
      {R"({"unknown":1e999,"reqInt":-0E-0000,"more":2e999,"optStr":"b"})",
       "cannot unmarshal number -0.0 into field Probe.reqInt of type int32", true},
      {R"({"unknown":-0E-0000,"reqInt":2e999,"optStr":"b"})",
       "cannot unmarshal number 2e999 into field Probe.reqInt of type int32", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json.substr(0, 80));
    Probe p;
    auto err = p.UnmarshalJSON(c.json);
    if (c.error.empty()) {
      EXPECT_FALSE(err) << err->Text();
    } else {
      ASSERT_TRUE(err);
      // The full text is compared, including the prefix that marks a type error as opposed to the
      // "invalid JSON: " used for malformed text.
      EXPECT_EQ(err->Text(), "json: " + c.error);
    }
    EXPECT_EQ(p.GetOptStr(), c.readsOptStr ? "b" : "");
  }
  // At the top level there is no field to name, so the message speaks of a value of the record
  // type.
  Probe top;
  auto err = top.UnmarshalJSON("-1e999");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Text(), "json: cannot unmarshal number -1e999 into value of type Probe");
  // Invalid number text stays invalid.
  for (const char* text : {R"({"reqInt":01e999})", R"({"reqInt":1e999.5})", R"({"reqInt":-e999})"}) {
    err = top.UnmarshalJSON(text);
    ASSERT_TRUE(err) << text;
    // Calling rfind with position 0 can match only at the start, so this is a test for a prefix.
    EXPECT_EQ(err->Text().rfind("invalid JSON: ", 0), 0u) << text << " -> " << err->Text();
  }
}

// An error quotes at most the first 64 bytes of a value from the reply,
// cut where a character begins.
TEST(RecordRead, AnErrorQuotesAtMostTheFirst64BytesOfAValue) {
  const std::string longNumber = "1" + std::string(100000, '2');
  std::string longText = "a";
  for (int i = 0; i < 50000; ++i) longText += R"(\u00e9)";  // two bytes each: the 64th byte begins none
  std::string shownText = "a";
  // The letter a and 31 two-byte characters make 63 bytes. The next character would take bytes 64
  // and 65, so a cut at 64 would split it and the quote ends at 63.
  for (int i = 0; i < 31; ++i) shownText += "\xC3\xA9";
  shownText += "...";
  struct Case {
    std::string json;
    std::string shown;  // the value as the error quotes it
  };
  const Case cases[] = {
      {R"({"reqInt":)" + longNumber + "}", longNumber.substr(0, 64) + "..."},
      {R"({"onLong":)" + longNumber + "0e999}", longNumber.substr(0, 64) + "..."},
      {R"({"reqTime":")" + longText + R"("})", shownText},
      // invalid JSON: the text the parser read last
      {R"({"reqStr":")" + std::string(100000, 'x'), R"(")" + std::string(63, 'x') + "..."},
      {R"({"reqInt":)" + longNumber + ".}", longNumber.substr(0, 64) + "..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json.substr(0, 40));
    Probe p;
    auto err = p.UnmarshalJSON(c.json);
    ASSERT_TRUE(err);
    EXPECT_NE(err->Text().find(c.shown), std::string::npos) << err->Text().substr(0, 300);
    // The limit on the whole message shows that the long value does not turn up in some other part
    // of the text.
    EXPECT_LT(err->Text().size(), 300u) << err->Text().substr(0, 300);
  }
}

TEST(RecordRead, WrapperReachedBeforeTheStopIsSet) {
  Probe p;
  ASSERT_TRUE(p.UnmarshalJSON(R"({"onLong":"many"})"));
  // The field counts as set although its value could not be read. Has alone therefore does not
  // prove that a value arrived; the returned error must be looked at as well.
  EXPECT_TRUE(p.HasOnLong());
}

TEST(RecordRead, InvalidTextLeavesTheRecordUntouched) {
  // Several texts start with a good reqStr and go wrong only later, as in {"reqStr":"a",}. The
  // record must still hold "kept", so the text has to be found valid as a whole before the first
  // field is stored. This differs from a type error, which leaves the fields already read in
  // place.
  for (const char* text : {"", "  ", "{", R"({"reqStr":"a",})", R"({"reqStr":"a"} x)", "nul", "[1,2"}) {
    Probe p;
    p.SetReqStr("kept");
    p.SetOnStr("kept");
    EXPECT_TRUE(p.UnmarshalJSON(text)) << text;
    EXPECT_EQ(p.GetReqStr(), "kept") << text;
    EXPECT_EQ(p.GetOnStr(), "kept") << text;
  }
}

TEST(RecordRead, NonObjectTopLevel) {
  Probe p;
  // Null is accepted in place of the object. Any other value that is not an object is an error,
  // even though it is valid JSON.
  EXPECT_FALSE(p.UnmarshalJSON("null"));
  for (const char* text : {"[]", "\"x\"", "5", "true"}) {
    EXPECT_TRUE(p.UnmarshalJSON(text)) << text;
  }
}

TEST(RecordRead, InvalidUtf8IsReadAsReplacementCharacter) {
  // The string literals in this test are split because a hex escape takes in every hex digit that
  // follows: "\x80b" in one piece would be read as a single, too large escape.
  Probe p;
  // a stray continuation byte, a truncated sequence and an overlong form; each
  // invalid byte is one replacement character, as the writer counts them
  std::string reply =
      "{\"reqStr\":\"a\x80"
      "b\xe2\x82"
      "c\xc0\xaf\",\"optStr\":\"ok\"}";
  // Bad bytes in the text are not an error. They come to five replacements here: one for 0x80, two
  // for 0xe2 0x82 and two for 0xc0 0xaf.
  ASSERT_FALSE(p.UnmarshalJSON(reply));
  EXPECT_EQ(p.GetReqStr(),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xEF\xBF\xBD"
            "c\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(p.GetOptStr(), "ok");
  EXPECT_EQ(keyOf(p, "reqStr"),
            "\"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xEF\xBF\xBD"
            "c\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

TEST(RecordRead, LoneSurrogateEscapesAreReadAsReplacementCharacter) {
  // A high half without its partner and a low half alone each become U+FFFD, while the proper pair
  // d83d de00 joins into one character of four UTF-8 bytes. In the last row the backslash is
  // itself escaped, so what follows is plain text and must not be taken for a surrogate.
  const std::pair<const char*, std::string> cases[] = {
      {R"({"reqStr":"a\ud800b"})",
       "a\xEF\xBF\xBD"
       "b"},
      {R"({"reqStr":"\udc00"})", "\xEF\xBF\xBD"},
      {R"({"reqStr":"\ud83d\ude00"})", "\xF0\x9F\x98\x80"},
      {R"({"reqStr":"\\ud800"})", "\\ud800"},
  };
  for (const auto& [json, want] : cases) {
    Probe p;
    auto err = p.UnmarshalJSON(json);
    ASSERT_FALSE(err) << json << ": " << err->Text();
    EXPECT_EQ(p.GetReqStr(), want) << json;
  }
}

// Builds arrays inside one another: nested(3) is [[[]]].
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(RecordRead, NestingDeeperThan512LevelsIsRefused) {
  Probe p;
  // the record itself is one level
  EXPECT_FALSE(p.UnmarshalJSON("{\"unknown\":" + nested(511) + "}"));
  // With the record's own level this makes 513, one more than allowed, while the 511 arrays above
  // come to exactly 512.
  auto err = p.UnmarshalJSON("{\"unknown\":" + nested(512) + "}");
  ASSERT_TRUE(err);
  EXPECT_NE(err->Text().find("512"), std::string::npos) << err->Text();
  // A reader that called itself for each level could run out of stack on this text, so the depth
  // has to be refused early.
  EXPECT_TRUE(p.UnmarshalJSON(nested(100000)));
  // brackets inside strings do not count
  EXPECT_FALSE(p.UnmarshalJSON("{\"reqStr\":\"" + nested(1000) + "\"}"));
  EXPECT_EQ(p.GetReqStr(), nested(1000));
}

// Items of a list are read by the same rules as a record alone, states of
// every field kept apart, also in a list long enough to be given its room
// before it is read.
TEST(RecordRead, ListItemsReadAsEachAlone) {
  // The items differ in which fields are absent, null or filled, so a state carried over from one
  // item to its neighbour would show: the empty object follows a well-filled item on each new
  // round.
  const std::vector<std::string> items = {
      R"({})",
      R"({"onStr":null,"onTime":null,"onRec":null,"onLong":null,"nulStr":null,"nulRec":null})",
      R"({"onStr":"v","onTime":"2024-03-01T10:00:00.5-07:30","onRec":{"name":"r","count":2},"onLong":0})",
      R"({"reqStr":"a","REQSTR":null,"reqList":null,"reqMap":{},"optStr":null,"optIds":[]})",
      R"({"reqList":["x","y"],"reqMap":{"b":"2","a":"1"},"optRec":{"name":"o"},"olTags":[],"olRecs":[{"name":"a"},null]})",
      R"({"reqRec":{"name":"n","count":-5,"unknown":[{"x":[1,{"y":2}]}]},"OptStr":"\u00e9\ud83d\ude00","reqBool":true})",
      R"({"reqLong":9223372036854775807,"reqInt":-2147483648,"reqTime":"0001-01-01T00:00:00Z","nulRec":{"count":1}})",
  };
  std::string page = R"({"items":[)";
  // The 7 items are repeated in turn to fill 100 places, which is 14 full rounds and two more. The
  // comma goes before each item but the first.
  for (size_t i = 0; i < 100; ++i) page += (i ? "," : "") + items[i % items.size()];
  page += R"(],"nextPageToken":null})";

  ProbePage read;
  auto err = read.UnmarshalJSON(page);
  ASSERT_FALSE(err) << err->Text();
  ASSERT_EQ(read.GetItems().size(), 100u);
  EXPECT_TRUE(read.HasNextPageToken());
  EXPECT_EQ(read.GetNextPageTokenOk().first, nullptr);
  for (size_t i = 0; i < 100; ++i) {
    Probe alone;
    ASSERT_FALSE(alone.UnmarshalJSON(items[i % items.size()]));
    // Records are compared by their JSON text, which also tells an absent optional field from a
    // null one.
    EXPECT_EQ(marshal(read.GetItems()[i]), marshal(alone)) << items[i % items.size()];
  }
}

TEST(RecordRead, AnItemOfTheWrongTypeIsNamedAndABadOneStopsTheList) {
  ProbePage skipped;
  auto err =
      skipped.UnmarshalJSON(R"({"items":[{"reqStr":"a"},{"reqInt":"x"},{"optStr":"late"}],"nextPageToken":"t"})");
  ASSERT_TRUE(err);
  EXPECT_NE(err->Text().find("ProbePage.items.reqInt"), std::string::npos) << err->Text();
  // The item with the mismatch keeps its place in the list, and both the item after it and the
  // page token are still read. The path in the error names the list and the field but no item
  // number.
  ASSERT_EQ(skipped.GetItems().size(), 3u);
  EXPECT_EQ(skipped.GetItems()[2].GetOptStr(), "late");
  EXPECT_EQ(skipped.GetNextPageToken(), "t");

  ProbePage stopped;
  err = stopped.UnmarshalJSON(
      R"({"items":[{"reqStr":"a"},{"reqTime":"yesterday"},{"optStr":"late"}],"nextPageToken":"t"})");
  ASSERT_TRUE(err);
  EXPECT_NE(err->Text().find("ProbePage.items.reqTime"), std::string::npos) << err->Text();
  // The item with the bad time stays in the list as the second and last one. Neither the third
  // item nor the token after the list is reached, so a caller that ignored the error would see a
  // short page without a next token.
  EXPECT_EQ(stopped.GetItems().size(), 2u);
  EXPECT_FALSE(stopped.HasNextPageToken());
}

TEST(RecordYaml, EveryFieldInDeclarationOrderUnderLowerCaseName) {
  Probe p;
  // The last two arguments are nanoseconds and the offset in seconds: 100000000 is written as .1
  // and 3600 as +01:00.
  p.SetReqTime(Time::Date(2024, 5, 6, 7, 8, 9, 100000000, 3600));
  p.SetOnStrNil();
  p.SetOlRecs({inner("a<b", 1)});
  auto y = p.EncodeYaml();
  ASSERT_TRUE(y.ok());
  // YAML keeps fewer states apart than JSON does. onstr was set to null and ontime was never
  // touched, yet both read null. Absent lists and maps of required fields appear as [] and {},
  // where JSON has null. Text is not escaped for HTML, so a<b stays plain.
  EXPECT_EQ(support::yaml::Emit(*y),
            "reqstr: \"\"\n"
            "reqint: 0\n"
            "reqlong: 0\n"
            "reqbool: false\n"
            "reqtime: 2024-05-06T07:08:09.1+01:00\n"
            "reqlist: []\n"
            "reqmap: {}\n"
            "reqrec:\n"
            "    name: \"\"\n"
            "    count: 0\n"
            "nulstr: null\n"
            "nulrec: null\n"
            "optstr: null\n"
            "optrec: null\n"
            "optids: null\n"
            "onstr: null\n"
            "ontime: null\n"
            "onrec: null\n"
            "onlong: null\n"
            "oltags: []\n"
            "olrecs:\n"
            "    - name: a<b\n"
            "      count: 1\n");
}

TEST(RecordYaml, ValuesAndSortedMaps) {
  Probe p;
  // The value "true" must come out in quotes, or a YAML reader would take it for a boolean. The
  // same holds for the text "null" in OptStr below.
  p.SetReqMap(std::map<std::string, std::string>{{"z", "1"}, {"a", "true"}});
  // Setting an absent list counts as setting the field, so YAML shows [], while an untouched
  // OptIds shows null.
  p.SetOptIds(List<std::string>());
  p.SetOnLong(7);
  p.SetOptStr("null");
  p.SetNulStr("x");
  p.SetOnRec(inner("r", 2));
  // 5000 nanoseconds are 5 microseconds, written as .000005 without trailing zeros.
  p.SetOnTime(Time::Unix(0, 5000));
  auto y = p.EncodeYaml();
  ASSERT_TRUE(y.ok());
  std::string text = support::yaml::Emit(*y);
  EXPECT_NE(text.find("reqmap:\n    a: \"true\"\n    z: \"1\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("optids: []\n"), std::string::npos) << text;
  EXPECT_NE(text.find("onlong: 7\n"), std::string::npos) << text;
  EXPECT_NE(text.find("optstr: \"null\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("nulstr: x\n"), std::string::npos) << text;
  EXPECT_NE(text.find("onrec:\n    name: r\n    count: 2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ontime: 1970-01-01T00:00:00.000005Z\n"), std::string::npos) << text;
}

TEST(NullableWrapper, StatesAndJson) {
  veskv2::sdk::NullableString n;
  EXPECT_FALSE(n.IsSet());
  EXPECT_EQ(n.Get(), nullptr);
  // An unset wrapper writes the same null as one set to null, so the JSON alone does not tell them
  // apart; IsSet does.
  EXPECT_EQ(*n.MarshalJSON(), "null");
  n.Set("a<");
  ASSERT_NE(n.Get(), nullptr);
  EXPECT_EQ(*n.Get(), "a<");
  EXPECT_EQ(*n.MarshalJSON(), R"("a\u003c")");
  n.Unset();
  EXPECT_FALSE(n.IsSet());
  EXPECT_EQ(n.Get(), nullptr);

  // Reading null sets the wrapper without giving it a value, unlike Unset just above, which clears
  // the set mark too.
  ASSERT_FALSE(n.UnmarshalJSON("null"));
  EXPECT_TRUE(n.IsSet());
  EXPECT_EQ(n.Get(), nullptr);
  ASSERT_FALSE(n.UnmarshalJSON(R"("v")"));
  EXPECT_EQ(*n.Get(), "v");

  veskv2::sdk::NullableInt64 i;
  EXPECT_TRUE(i.UnmarshalJSON(R"("x")"));
  EXPECT_TRUE(i.IsSet());  // a reading error leaves the wrapper set

  // Building the wrapper from nullopt gives the explicit null state, not the unset one.
  auto t = veskv2::sdk::NewNullableTime(std::nullopt);
  EXPECT_TRUE(t.IsSet());
  EXPECT_EQ(*t.MarshalJSON(), "null");
  ASSERT_FALSE(t.UnmarshalJSON(R"("2020-02-29T23:59:59.999999999Z")"));
  EXPECT_EQ(*t.MarshalJSON(), R"("2020-02-29T23:59:59.999999999Z")");
  // The year 2021 has no 29 February, so the day is checked against the calendar. The same day in
  // the leap year 2020 was accepted above, with all nine fraction digits kept.
  EXPECT_TRUE(t.UnmarshalJSON(R"("2021-02-29T00:00:00Z")"));

  veskv2::sdk::Nullable<Inner> r;
  ASSERT_FALSE(r.UnmarshalJSON(R"({"name":"n","count":3})"));
  EXPECT_EQ(*r.MarshalJSON(), R"({"count":3,"name":"n"})");
}

TEST(RecordCopy, CopiesAreIndependent) {
  Probe a;
  a.SetOnRec(inner("a", 1));
  a.SetOlTags({"x"});
  // The copy is taken while both fields hold values, then changed. If the nested record or the
  // list shared storage between the two, a would now show "b" and "y".
  Probe b = a;
  b.SetOnRec(inner("b", 2));
  b.SetOlTags({"y"});
  EXPECT_EQ(a.GetOnRec().GetName(), "a");
  EXPECT_EQ(a.GetOlTags()[0], "x");
}

}  // namespace
