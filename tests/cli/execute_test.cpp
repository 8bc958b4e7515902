/*
 * Runs whole command lines through a Tree and checks which hooks ran and in what order, which
 * error came back and what was printed. A table of OrderCase rows feeds one parameterized body;
 * the plain tests after it cover failing hooks, the flags-parsed hook, the version flag, mixed
 * words and flags, argument rules and suggestions. A full run goes through the flags-parsed hook,
 * the init hooks, the argument rule, the persistent pre-run, the pre-run, the required flags and
 * the run function. Events, output and flag values pile up in a Tree, so each command line here
 * gets a new one.
 */
#include <gtest/gtest.h>

#include "tree.h"

namespace clitest {
namespace {

using Events = std::vector<std::string>;

// A command line with everything it should leave behind. A row that omits printsHelp demands that
// no usage text was printed, so the check works in both directions.
struct OrderCase {
  const char* name;
  // The words after the program name; the root's own name is not among them.
  ArgList args;
  std::string error;  // empty: success
  // The complete log in order. An empty list means that no recorded hook ran, not even the
  // flags-parsed one.
  Events events;
  bool printsHelp = false;
};

// GoogleTest finds this through argument-dependent lookup when it prints a parameter, so a failure
// shows the row's name instead of the raw bytes of the struct.
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

// Holds no state: the Tree is built in the test body, so nothing carries over from one row to the
// next.
class ExecuteOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ExecuteOrder, RunsTheStepsInOrder) {
  const OrderCase& c = GetParam();
  Tree t;
  Err e = t.run(c.args);
  // Success and an error with empty text both compare as "" here; ErrorsOfHooksEndTheRun tells the
  // two apart with has_value().
  EXPECT_EQ(e ? e->Text() : "", c.error);
  EXPECT_EQ(t.events, c.events);
  // The heading "Usage:" is enough to recognise a help page; its exact text is pinned by the help
  // tests.
  EXPECT_EQ(t.out.str().find("Usage:") != std::string::npos, c.printsHelp) << t.out.str();
}

// The label before the colon comes from the hook, the rest from CommandPath(). The rows full_run
// and help_false_runs share this log, so --help=false has to act just like no help flag.
const Events kListRun = {"parsed:app things list", "init1", "init2", "ppre:app things list", "pre:app things list",
                         "run:app things list"};

// The rows show where a run stops. Flag errors and unknown command words end it before any hook,
// help after the flags-parsed hook, a broken argument rule after the init hooks, and missing
// required flags only after both pre-runs. For "nested make fast" only ppre-make is logged,
// although nested has a persistent pre-run too. The lambda at the end makes the row name part of
// the test name, so names must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Steps, ExecuteOrder,
    ::testing::Values(
        OrderCase{"full_run", {"things", "list"}, "", kListRun},
        OrderCase{"root_alone_prints_help", {}, "", {"parsed:app"}, true},
        OrderCase{"group_alone_prints_help", {"things"}, "", {"parsed:app things"}, true},
        OrderCase{"holder_prints_help_with_flags", {"nested", "make", "-s", "h"}, "", {"parsed:app nested make"}, true},
        OrderCase{"help_flag_runs_no_hook", {"things", "create", "--help"}, "", {"parsed:app things create"}, true},
        OrderCase{"help_shorthand_before_words", {"-h", "things", "list"}, "", {"parsed:app things list"}, true},
        OrderCase{"help_false_runs", {"things", "list", "--help=false"}, "", kListRun},
        OrderCase{"unknown_first_word",
                  {"thing", "list"},
                  "unknown command \"thing\" for \"app\"\n\nDid you mean this?\n\tthings\n",
                  {}},
        OrderCase{"unknown_word_under_group",
                  {"things", "lst"},
                  "unknown command \"lst\" for \"app things\"\n\nDid you mean this?\n\tlist\n\tget\n",
                  {}},
        OrderCase{"unknown_word_under_holder",
                  {"nested", "make", "slow"},
                  "unknown command \"slow\" for \"app nested make\"",
                  {}},
        OrderCase{"unknown_flag", {"things", "list", "--bogus"}, "unknown flag: --bogus", {}},
        OrderCase{"flag_of_other_command", {"things", "get", "--max-items", "3"}, "unknown flag: --max-items", {}},
        OrderCase{"arg_rule_after_hooks",
                  {"things", "create"},
                  "accepts 1 arg(s), received 0",
                  {"parsed:app things create", "init1", "init2"}},
        OrderCase{"no_args_rule",
                  {"things", "list", "extra"},
                  "unknown command \"extra\" for \"app things list\"",
                  {"parsed:app things list", "init1", "init2"}},
        OrderCase{"required_after_pre_run",
                  {"things", "create", "x"},
                  "required flag(s) \"desc\", \"kind\" not set",
                  {"parsed:app things create", "init1", "init2", "ppre:app things create", "pre:app things create"}},
        OrderCase{"one_required_missing",
                  {"things", "create", "x", "--desc", "d"},
                  "required flag(s) \"kind\" not set",
                  {"parsed:app things create", "init1", "init2", "ppre:app things create", "pre:app things create"}},
        OrderCase{"nearest_persistent_pre_run_only",
                  {"nested", "make", "fast", "a"},
                  "",
                  {"parsed:app nested make fast", "init1", "init2", "ppre-make:app nested make fast",
                   "pre:app nested make fast", "run:app nested make fast"}},
        OrderCase{"command_without_pre_runs", {"about"}, "", {"parsed:app about", "init1", "init2", "run:app about"}},
        OrderCase{"hidden_command_runs",
                  {"things", "serve"},
                  "",
                  {"parsed:app things serve", "init1", "init2", "ppre:app things serve", "run:app things serve"}},
        OrderCase{"help_command_runs_hooks", {"help", "things"}, "", {"parsed:app help", "init1", "init2"}, true},
        OrderCase{"help_command_unknown_topic",
                  {"help", "things", "lst"},
                  "unknown command \"lst\" for \"app things\"\n\nDid you mean this?\n\tlist\n\tget\n",
                  {"parsed:app help", "init1", "init2"}},
        OrderCase{"completion_group_prints_help", {"completion"}, "", {"parsed:app completion"}, true},
        OrderCase{
            "completion_bash_runs_hooks", {"completion", "bash"}, "", {"parsed:app completion bash", "init1", "init2"}},
        OrderCase{
            "completion_unknown_shell", {"completion", "cmd"}, "unknown command \"cmd\" for \"app completion\"", {}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

// Makes one hook of the chain fail per row and expects the log to end with that hook. The error
// has no text, which proves that a run stops because an error is present, whatever its message.
TEST(Execute, ErrorsOfHooksEndTheRun) {
  struct Case {
    const char* failing;
    Events expected;
  };
  for (const Case& c : {Case{"ppre", {"ppre"}}, Case{"pre", {"ppre", "pre"}}, Case{"run", {"ppre", "pre", "run"}}}) {
    Tree t;
    Events ran;
    // The hooks keep references to ran and c, which live until the end of this loop pass, and
    // t.run is called within it. They copy name, because that parameter is gone once the outer
    // lambda has returned.
    auto hook = [&ran, &c](const char* name) {
      return [&ran, &c, name](Command&, const ArgList&) -> Err {
        ran.push_back(name);
        // Converted to std::string because == on two char pointers would compare addresses, not
        // letters.
        if (std::string(name) == c.failing) return Error("");
        return {};
      };
    };
    // Replacing these hooks removes the Tree's own recorders for them. The log to check is
    // therefore ran, while the init and flags-parsed entries still go to t.events.
    t.things->PersistentPreRunE = hook("ppre");
    t.list->PreRunE = hook("pre");
    t.list->RunE = hook("run");
    Err e = t.run({"things", "list"});
    // Has to be an ASSERT, since the next line dereferences e.
    ASSERT_TRUE(e.has_value()) << c.failing;
    EXPECT_EQ(e->Text(), "") << "an error with empty text stays an error";
    EXPECT_EQ(ran, c.expected);
  }
}

// When the flags-parsed hook runs, the bound variables already hold the values from the command
// line. A value it sets reaches the bound storage and marks the flag as changed, and an error it
// returns ends the run.
TEST(Execute, FlagsParsedHookSeesParsedFlagsAndCanSetOne) {
  Tree t;
  std::string seenServer;
  // Starts as true so that the EXPECT_FALSE below fails if the hook is not called.
  bool seenChanged = true;
  t.root.OnFlagsParsed([&](Command& cmd) -> Err {
    seenServer = t.server;
    // The flag is declared on the root but looked up on the command being run, which finds
    // inherited flags as well.
    support::cli::Flag* token = cmd.LookupFlag("token");
    // Read before the Set below, so it reports only what the command line did.
    seenChanged = token->Changed();
    if (cmd.CommandPath() == "app things serve" && !token->Changed()) return token->Set("from-env");
    return {};
  });
  ASSERT_FALSE(t.run({"-s", "host", "things", "serve"}));
  EXPECT_EQ(seenServer, "host");
  EXPECT_FALSE(seenChanged);
  EXPECT_EQ(t.token, "from-env");
  EXPECT_TRUE(t.root.LookupFlag("token")->Changed());

  Tree failing;
  failing.root.OnFlagsParsed([](Command&) -> Err { return Error("stop"); });
  EXPECT_EQ(ErrText(failing.run({"things", "list", "--help"})), "stop");
  EXPECT_EQ(failing.out.str(), "") << "the hook runs before --help";
}

TEST(Execute, VersionFlagOnRootOnly) {
  Tree t;
  ASSERT_FALSE(t.run({"--version"}));
  EXPECT_EQ(t.out.str(), "app version 1.2.3\n");
  // The version line ends the run after the flags-parsed hook, before the init hooks, just as help
  // does.
  EXPECT_EQ(t.events, Events{"parsed:app"});

  Tree s;
  ASSERT_FALSE(s.run({"-v"}));
  EXPECT_EQ(s.out.str(), "app version 1.2.3\n");

  Tree u;
  EXPECT_EQ(ErrText(u.run({"things", "list", "--version"})), "unknown flag: --version");

  Tree h;
  ASSERT_FALSE(h.run({"--version", "--help"}));
  EXPECT_NE(h.out.str().find("Usage:"), std::string::npos) << "help wins over version";
}

// Wherever the flags stand, each row has to end in "things get"; only the arguments and the server
// value differ.
TEST(Execute, WordsAndFlagsInAnyOrder) {
  struct Case {
    ArgList args;
    // What the run function receives once command words, flags and flag values are taken out.
    ArgList positional;
    std::string server;
  };
  // In "-sh3" the value h3 is attached, so the word "one" after it stays an argument. Of two "--"
  // the first ends the flags and is dropped, while the second is passed on as a word.
  const Case cases[] = {
      {{"-s", "h1", "things", "get", "one"}, {"one"}, "h1"},
      {{"things", "-s", "h1", "get", "one"}, {"one"}, "h1"},
      {{"things", "get", "one", "--server=h2"}, {"one"}, "h2"},
      {{"things", "get", "-sh3", "one"}, {"one"}, "h3"},
      // The value of a flag is never taken for a command word.
      {{"-s", "things", "things", "get"}, {}, "things"},
      {{"things", "get", "things"}, {"things"}, ""},
      // After "--" every word is positional, flags included.
      {{"things", "get", "--", "-s"}, {"-s"}, ""},
      {{"things", "get", "--", "--"}, {"--"}, ""},
      // A lone "-" is a word.
      {{"things", "get", "-"}, {"-"}, ""},
  };
  for (const Case& c : cases) {
    Tree t;
    Err e = t.run(c.args);
    ASSERT_FALSE(e) << e->Text();
    EXPECT_EQ(t.lastArgs, c.positional);
    EXPECT_EQ(t.server, c.server);
    // Guards the back() below, which is undefined on an empty vector.
    ASSERT_FALSE(t.events.empty());
    EXPECT_EQ(t.events.back(), "run:app things get");
  }
}

// The delete command has no commands below it, so "list" is an argument here even though things
// has a command of that name.
TEST(Execute, RunnableCommandTakesExtraWordsAsArguments) {
  Tree t;
  ASSERT_FALSE(t.run({"things", "delete", "a", "list", "b"}));
  EXPECT_EQ(t.lastArgs, (ArgList{"a", "list", "b"}));
}

// Puts each rule on the get command and runs it with a given number of generated words.
TEST(Execute, ArgumentRules) {
  using support::cli::PositionalArgs;
  struct Case {
    // A null rule means no rule: the last row accepts 7 words, as ArbitraryArgs does.
    PositionalArgs rule;
    std::size_t count;
    std::string error;
  };
  const Case cases[] = {
      {support::cli::ExactArgs(1), 1, ""},
      {support::cli::ExactArgs(1), 0, "accepts 1 arg(s), received 0"},
      {support::cli::ExactArgs(3), 4, "accepts 3 arg(s), received 4"},
      {support::cli::MaximumNArgs(1), 0, ""},
      {support::cli::MaximumNArgs(1), 1, ""},
      {support::cli::MaximumNArgs(1), 2, "accepts at most 1 arg(s), received 2"},
      {support::cli::MinimumNArgs(1), 0, "requires at least 1 arg(s), only received 0"},
      {support::cli::MinimumNArgs(1), 5, ""},
      {support::cli::RangeArgs(1, 2), 0, "accepts between 1 and 2 arg(s), received 0"},
      {support::cli::RangeArgs(1, 2), 2, ""},
      {support::cli::RangeArgs(1, 2), 3, "accepts between 1 and 2 arg(s), received 3"},
      {support::cli::NoArgs(), 0, ""},
      {support::cli::NoArgs(), 2, "unknown command \"w0\" for \"app things get\""},
      {support::cli::ArbitraryArgs(), 7, ""},
      {nullptr, 7, ""},
  };
  for (const Case& c : cases) {
    Tree t;
    // Takes the place of the MaximumNArgs(1) that the Tree gives to get, so that only the rule
    // under test decides.
    t.get->Args = c.rule;
    ArgList args{"things", "get"};
    // A count of 2 gives "things get w0 w1"; NoArgs then names the first extra word, w0, in its
    // error.
    for (std::size_t i = 0; i < c.count; ++i) args.push_back(std::string("w").append(std::to_string(i)));
    Err e = t.run(args);
    EXPECT_EQ(e ? e->Text() : "", c.error) << c.count;
  }
}

TEST(Execute, SuggestionsForUnknownWords) {
  struct Case {
    std::string typed;
    std::vector<std::string> suggestions;
  };
  // Matching ignores case: THINGS2 is one deletion away from "things" once case is left out.
  const Case cases[] = {
      {"thngs", {"things"}},
      {"THINGS2", {"things"}},
      {"ab", {"about"}},     // prefix
      {"nest", {"nested"}},  // prefix
      {"abut", {"about"}},   // distance 1
      {"xyzzy", {}},
      {"hepl", {}},  // the help command is not suggested
      {"complet", {"completion"}},
  };
  for (const Case& c : cases) {
    Tree t;
    t.root.Execute({"--help"});  // adds the framework's own commands
    EXPECT_EQ(t.root.SuggestionsFor(c.typed), c.suggestions) << c.typed;
  }
  Tree t;
  t.run({"--help"});
  EXPECT_EQ(t.things->SuggestionsFor("serv"), std::vector<std::string>{}) << "hidden commands are not suggested";
  EXPECT_EQ(t.things->SuggestionsFor("lis"), std::vector<std::string>{"list"});
  // Turning "gte" into "get" takes two substitutions and still counts as close, as "lst" does for
  // get in the table at the top.
  EXPECT_EQ(t.things->SuggestionsFor("gte"), std::vector<std::string>{"get"});
}

// "nestl" is the beginning of nestle and two edits away from nested, so both are offered, one per
// line, in the order in which they were added to the root.
TEST(Execute, SeveralSuggestionsInOneError) {
  Tree t;
  Err e = t.run({"nestd"});
  EXPECT_EQ(ErrText(e), "unknown command \"nestd\" for \"app\"\n\nDid you mean this?\n\tnested\n");
  // Declared before u, so it is destroyed after it. Keep this order, as AddCommand is given the
  // object itself here and not a unique_ptr.
  Command extra{CommandSpec{.Use = "nestle", .RunE = [](Command&, const ArgList&) -> Err { return {}; }}};
  Tree u;
  u.root.AddCommand(extra);
  EXPECT_EQ(ErrText(u.run({"nestl"})),
            "unknown command \"nestl\" for \"app\"\n\nDid you mean this?\n\tnested\n\tnestle\n");
}

// The word typed is a"b\c. The message puts a backslash before both the quote and the backslash,
// and no suggestions follow because no command is close.
TEST(Execute, QuotesUnknownWords) {
  Tree t;
  EXPECT_EQ(ErrText(t.run({"a\"b\\c"})), "unknown command \"a\\\"b\\\\c\" for \"app\"");
}

}  // namespace
}  // namespace clitest
