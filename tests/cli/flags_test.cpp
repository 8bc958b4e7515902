/*
 * Follows flags from the command line to their bound variables: the accepted forms, the error
 * texts, the integer syntax and the state a flag reports afterwards. Most cases go through
 * Tree::run and so include the search for the command, while ParseIntErrors calls ParseInt
 * directly. Flags write into members of a Tree, into locals of a test or into storage of their
 * own. A new Tree for each command line keeps the values and Changed() of one case out of the
 * next. Number syntax and error texts are modelled on Go's strconv.
 */
#include <gtest/gtest.h>

#include "support/cli/internal.h"
#include "tree.h"

namespace clitest {
namespace {

// The state expected in the create command's variables after one command line. A row that leaves
// out the last members expects both switches off and the single argument "x", so it has to pass
// that word itself.
struct FormCase {
  const char* name;
  ArgList args;  // after "things create"
  // Both flags are required by create, so each row gives them even when it tests something else.
  // An empty value, as in "--kind=", counts as given.
  std::string kind, desc;
  std::vector<std::string> tags;
  bool force = false, quiet = false;
  // create accepts exactly one argument, so a row that sets this needs a list of one for the run
  // to succeed.
  ArgList positional = {"x"};
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class FlagForms : public ::testing::TestWithParam<FormCase> {};

// Compares all five variables bound by create in each row, so a flag that writes into the wrong
// one is noticed too.
TEST_P(FlagForms, SetsTheBoundStorage) {
  const FormCase& c = GetParam();
  Tree t;
  ArgList args{"things", "create"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  Err e = t.run(args);
  ASSERT_FALSE(e) << e->Text();
  EXPECT_EQ(t.kind, c.kind);
  EXPECT_EQ(t.desc, c.desc);
  EXPECT_EQ(t.tags, c.tags);
  EXPECT_EQ(t.force, c.force);
  EXPECT_EQ(t.quiet, c.quiet);
  EXPECT_EQ(t.lastArgs, c.positional);
}

// A switch takes a value only after "=", so in "--force false" the word false becomes the
// argument. A flag that needs a value takes the next word whatever it looks like, as in "--kind
// -k". In "-fqdvalue" f and q are switches and d takes the rest, "value". "--desc=a=b" is split at
// the first "=", which leaves "a=b". A list flag adds one entry per use and does not split at
// commas, so "--tag a,b" is a single tag.
INSTANTIATE_TEST_SUITE_P(
    Parser, FlagForms,
    ::testing::Values(FormCase{"long_space", {"--kind", "k", "--desc", "d", "x"}, "k", "d", {}},
                      FormCase{"long_equals", {"--kind=k", "--desc=a=b", "x"}, "k", "a=b", {}},
                      FormCase{"long_equals_empty", {"--kind=", "--desc", "d", "x"}, "", "d", {}},
                      FormCase{"short_space", {"--kind", "k", "-d", "d", "x"}, "k", "d", {}},
                      FormCase{"short_attached", {"--kind", "k", "-dvalue", "x"}, "k", "value", {}},
                      FormCase{"short_equals", {"--kind", "k", "-d=v", "x"}, "k", "v", {}},
                      FormCase{"value_may_start_with_dash", {"--kind", "-k", "-d", "--x", "x"}, "-k", "--x", {}},
                      FormCase{"switch_long", {"--kind", "k", "-d", "d", "--force", "x"}, "k", "d", {}, true},
                      FormCase{"switch_false", {"--kind", "k", "-d", "d", "--force=false", "x"}, "k", "d", {}, false},
                      FormCase{"switch_short_false", {"--kind", "k", "-d", "d", "-f=0", "x"}, "k", "d", {}, false},
                      FormCase{"switch_takes_no_next_word",
                               {"--kind", "k", "-d", "d", "--force", "false"},
                               "k",
                               "d",
                               {},
                               true,
                               false,
                               {"false"}},
                      FormCase{
                          "short_switches_combined", {"--kind", "k", "-fq", "-d", "d", "x"}, "k", "d", {}, true, true},
                      FormCase{"switches_then_value", {"--kind", "k", "-fqdvalue", "x"}, "k", "value", {}, true, true},
                      FormCase{"list_one_per_use",
                               {"--kind", "k", "-d", "d", "--tag", "a,b", "-g", "c", "--tag=d", "x"},
                               "k",
                               "d",
                               {"a,b", "c", "d"}},
                      FormCase{"flags_after_words", {"x", "--kind", "k", "-d", "d"}, "k", "d", {}},
                      FormCase{"last_value_wins", {"--kind", "a", "--kind", "b", "-d", "d", "x"}, "b", "d", {}},
                      FormCase{"global_flag_on_leaf", {"-s", "srv", "--kind", "k", "-d", "d", "x"}, "k", "d", {}},
                      FormCase{"double_dash_ends_flags",
                               {"--kind", "k", "-d", "d", "--", "--force"},
                               "k",
                               "d",
                               {},
                               false,
                               false,
                               {"--force"}}),
    [](const ::testing::TestParamInfo<FormCase>& info) { return std::string(info.param.name); });

TEST(FlagErrors, Texts) {
  struct Case {
    ArgList args;
    std::string error;
  };
  // Short flags are read letter by letter and the message shows what is left: in "-fz" the switch
  // f is done, so z is reported in "-z". "-sh" is valid, s with the value h, so the error in that
  // row belongs to "-zq". A bad value names the flag with its shorthand if it has one, as in "-f,
  // --force". 2147483648 is one more than a 32-bit flag can hold.
  const Case cases[] = {
      {{"things", "list", "--nope"}, "unknown flag: --nope"},
      {{"things", "list", "--nope=1"}, "unknown flag: --nope"},
      {{"things", "list", "-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"things", "list", "-sh", "-zq"}, "unknown shorthand flag: 'z' in -zq"},
      {{"things", "create", "x", "-fz"}, "unknown shorthand flag: 'z' in -z"},
      {{"things", "list", "--sort-by"}, "flag needs an argument: --sort-by"},
      {{"things", "list", "-s"}, "flag needs an argument: 's' in -s"},
      {{"things", "create", "x", "-fd"}, "flag needs an argument: 'd' in -d"},
      {{"things", "list", "--max-items", "x"},
       "invalid argument \"x\" for \"--max-items\" flag: strconv.ParseInt: parsing \"x\": invalid syntax"},
      {{"things", "list", "--max-items="},
       "invalid argument \"\" for \"--max-items\" flag: strconv.ParseInt: parsing \"\": invalid syntax"},
      {{"things", "list", "--page-size", "2147483648"},
       "invalid argument \"2147483648\" for \"--page-size\" flag: strconv.ParseInt: parsing \"2147483648\": value out "
       "of range"},
      {{"things", "create", "x", "-f=maybe"},
       "invalid argument \"maybe\" for \"-f, --force\" flag: strconv.ParseBool: parsing \"maybe\": invalid syntax"},
      {{"things", "list", "---x"}, "bad flag syntax: ---x"},
      {{"things", "list", "--=x"}, "bad flag syntax: --=x"},
  };
  for (const Case& c : cases) {
    Tree t;
    EXPECT_EQ(ErrText(t.run(c.args)), c.error);
    EXPECT_TRUE(t.events.empty()) << "nothing runs after a flag error";
  }
}

TEST(FlagValues, IntegersInRange) {
  struct Case {
    std::string text;
    std::int64_t maxItems;
  };
  // The prefix selects the base: 0x1f is 16 + 15 = 31, 0b101 is 5, and a leading zero means octal
  // like 0o, so 010 is 8. An underscore may separate digits. The last rows are the two ends of the
  // 64-bit range.
  const Case cases[] = {{"0", 0},
                        {"-5", -5},
                        {"+7", 7},
                        {"0x1f", 31},
                        {"010", 8},
                        {"0b101", 5},
                        {"0o17", 15},
                        {"1_000", 1000},
                        {"9223372036854775807", INT64_MAX},
                        {"-9223372036854775808", INT64_MIN}};
  for (const Case& c : cases) {
    Tree t;
    Err e = t.run({"things", "list", "--max-items", c.text});
    ASSERT_FALSE(e) << c.text << ": " << e->Text();
    EXPECT_EQ(t.maxItems, c.maxItems) << c.text;
  }
  Tree t;
  // The lowest 32-bit value still fits; ParseIntErrors shows that one less is out of range.
  ASSERT_FALSE(t.run({"things", "list", "--page-size=-2147483648"}));
  EXPECT_EQ(t.pageSize, INT32_MIN);
}

// Without a command line around it the error is the bare strconv text; the "invalid argument" part
// seen in FlagErrors is added by the flag parser.
TEST(FlagValues, ParseIntErrors) {
  struct Case {
    std::string text;
    // Width the number has to fit into: with 32, the range is -2147483648 to 2147483647.
    int bits;
    std::string error;
  };
  // Range and syntax errors are kept apart. 08 is a syntax error because the leading zero makes it
  // octal, where 8 is not a digit; 0x has no digits after the prefix. Underscores may neither come
  // first nor stand side by side, and blanks are not skipped.
  const Case cases[] = {
      {"9223372036854775808", 64, "strconv.ParseInt: parsing \"9223372036854775808\": value out of range"},
      {"-9223372036854775809", 64, "strconv.ParseInt: parsing \"-9223372036854775809\": value out of range"},
      {"99999999999999999999999", 64, "strconv.ParseInt: parsing \"99999999999999999999999\": value out of range"},
      {"2147483648", 32, "strconv.ParseInt: parsing \"2147483648\": value out of range"},
      {"-2147483649", 32, "strconv.ParseInt: parsing \"-2147483649\": value out of range"},
      {"12a", 64, "strconv.ParseInt: parsing \"12a\": invalid syntax"},
      {"08", 64, "strconv.ParseInt: parsing \"08\": invalid syntax"},
      {"0x", 64, "strconv.ParseInt: parsing \"0x\": invalid syntax"},
      {"_1", 64, "strconv.ParseInt: parsing \"_1\": invalid syntax"},
      {"1__0", 64, "strconv.ParseInt: parsing \"1__0\": invalid syntax"},
      {"-", 64, "strconv.ParseInt: parsing \"-\": invalid syntax"},
      {" 1", 64, "strconv.ParseInt: parsing \" 1\": invalid syntax"},
  };
  for (const Case& c : cases) {
    auto v = support::cli::ParseInt(c.text, c.bits);
    ASSERT_FALSE(v.ok()) << c.text;
    EXPECT_EQ(v.error().Text(), c.error);
  }
}

TEST(FlagState, ChangedDefaultAndValueTexts) {
  Tree t;
  ASSERT_FALSE(t.run({"things", "create", "x", "--kind", "k", "-d", "d", "-g", "a,b", "-g", "c"}));
  struct Case {
    std::string name;
    bool changed;
    std::string type, defaultText, valueText;
    std::vector<std::string> values;
  };
  // The list is shown as ["a,b",c]: the entry with a comma is quoted so that it does not read as
  // two. Values() returns the entries as they are, and for a flag that is not a list it holds one
  // entry, even when that is empty.
  const Case cases[] = {
      {"kind", true, "string", "", "k", {"k"}},
      {"force", false, "bool", "false", "false", {"false"}},
      {"tag", true, "stringArray", "[]", "[\"a,b\",c]", {"a,b", "c"}},
      {"output", false, "string", "table", "table", {"table"}},
      {"server", false, "string", "", "", {""}},
  };
  for (const Case& c : cases) {
    // output and server are declared on the root, so for them this lookup on create has to find
    // inherited flags.
    support::cli::Flag* f = t.create->LookupFlag(c.name);
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(f->Changed(), c.changed) << c.name;
    EXPECT_EQ(f->TypeName(), c.type) << c.name;
    EXPECT_EQ(f->DefaultText(), c.defaultText) << c.name;
    EXPECT_EQ(f->ValueText(), c.valueText) << c.name;
    EXPECT_EQ(f->Values(), c.values) << c.name;
  }
  EXPECT_EQ(t.create->LookupShorthand('g')->Name(), "tag");
  EXPECT_EQ(t.create->LookupFlag("help")->Usage(), "help for create");
  EXPECT_EQ(t.list->LookupFlag("kind"), nullptr) << "local flags stay local";
  EXPECT_EQ(t.root.LookupFlag("version")->Usage(), "version for app");
  EXPECT_EQ(t.things->LookupFlag("version"), nullptr);
}

// The defaults d1 and d2 last only until the flag is first given. That use replaces the list and
// later ones append, so the result is a, b and not d1, d2, a, b.
TEST(FlagState, ListDefaultIsReplacedByTheFirstValue) {
  Tree t;
  std::vector<std::string> inputs;
  t.get->Flags().StringArrayVar(&inputs, "input", {"d1", "d2"}, "inputs");
  ASSERT_FALSE(t.run({"things", "get"}));
  EXPECT_EQ(inputs, (std::vector<std::string>{"d1", "d2"}));
  Tree u;
  // inputs still holds d1 and d2 from the first tree at this point, and the result must be free of
  // them.
  u.get->Flags().StringArrayVar(&inputs, "input", {"d1", "d2"}, "inputs");
  ASSERT_FALSE(u.run({"things", "get", "--input", "a", "--input", "b"}));
  EXPECT_EQ(inputs, (std::vector<std::string>{"a", "b"}));
}

// These flags are declared without a variable to write to, so the test reads their values back
// through ValueText().
TEST(FlagState, FlagsKeepingTheirOwnValue) {
  struct Case {
    std::string name;
    ArgList args;
    std::string defaultText, valueText;
  };
  // "0x10" comes back as "16", because the text is made from the parsed number and not from the
  // word typed.
  const Case cases[] = {
      {"id", {"--id", "p1"}, "", "p1"},
      {"on", {"--on"}, "false", "true"},
      {"count", {"--count", "0x10"}, "7", "16"},
      {"size", {"--size=-3"}, "1000", "-3"},
      {"input", {"--input", "a,b", "--input", "c"}, "[d]", "[\"a,b\",c]"},
  };
  for (const Case& c : cases) {
    Tree t;
    auto& flags = t.get->Flags();
    flags.String("id", "", "", "an id");
    flags.Bool("on", "", false, "a switch");
    flags.Int("count", "", 7, "a count");
    flags.Int32("size", "", 1000, "a size");
    flags.StringArray("input", "", {"d"}, "inputs");
    ArgList args{"things", "get"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_FALSE(t.run(args)) << c.name;
    const support::cli::Flag* f = t.get->LookupFlag(c.name);
    EXPECT_EQ(f->DefaultText(), c.defaultText) << c.name;
    EXPECT_EQ(f->ValueText(), c.valueText) << c.name;
    EXPECT_TRUE(f->Changed()) << c.name;
  }
  Tree t;
  t.get->Flags().Int32("size", "", 1, "a size");
  // An exponent belongs to floating-point syntax, so 1e3 is rejected and not read as 1000.
  EXPECT_EQ(ErrText(t.run({"things", "get", "--size", "1e3"})),
            "invalid argument \"1e3\" for \"--size\" flag: strconv.ParseInt: parsing \"1e3\": invalid syntax");
}

// A flag of the command hides the inherited one by name and by shorthand: "-s mine" fills own and
// leaves the Tree's server untouched.
TEST(FlagState, ChildShadowsInheritedFlag) {
  Tree t;
  std::string own;
  t.get->Flags().StringVarP(&own, "server", "s", "", "the get command's own server");
  ASSERT_FALSE(t.run({"things", "get", "-s", "mine"}));
  EXPECT_EQ(own, "mine");
  EXPECT_EQ(t.server, "");
  // The root declares four persistent flags and one is shadowed. std-in is counted although it is
  // hidden on help pages.
  EXPECT_EQ(t.get->InheritedFlags().size(), 3u) << "output, std-in and token; server is shadowed";
}

}  // namespace
}  // namespace clitest
