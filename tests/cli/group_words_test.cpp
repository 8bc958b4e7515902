// Words after a command that only holds commands: an error naming the word,
// whatever argument rule the command carries; a command alone prints its help.
#include <gtest/gtest.h>

#include "tree.h"

namespace clitest {
namespace {

struct GroupWordsCase {
  std::string name;
  ArgList args;
  std::string err;  // "<no error>": the help page of the group is printed
};

TEST(GroupWords, UnknownWordUnderAGroupIsAnErrorWhateverItsRule) {
  const std::vector<GroupWordsCase> cases = {
      {"group alone", {"things"}, "<no error>"},
      {"unknown word", {"things", "uplod", "a", "b"}, "unknown command \"uplod\" for \"app things\""},
      {"close word",
       {"things", "lst"},
       "unknown command \"lst\" for \"app things\"\n\nDid you mean this?\n\tlist\n\tget\n"},
      {"word after flags", {"things", "-o", "json", "nosuch"}, "unknown command \"nosuch\" for \"app things\""},
      {"nested group", {"nested", "make", "slow"}, "unknown command \"slow\" for \"app nested make\""},
  };
  for (const auto& rule : {support::cli::PositionalArgs(), support::cli::ArbitraryArgs()}) {
    for (const auto& c : cases) {
      Tree t;
      t.things->Args = rule;
      t.make->Args = rule;
      EXPECT_EQ(ErrText(t.run(c.args)), c.err) << c.name << (rule ? " (with a rule)" : "");
      // Neither the start-up hooks nor any pre-run ran.
      for (const auto& e : t.events) EXPECT_EQ(e.rfind("parsed:", 0), 0u) << c.name << ": " << e;
      if (c.err == "<no error>") {
        EXPECT_EQ(t.out.str().rfind("Commands that act on things", 0), 0u) << c.name;
      }
    }
  }
}

// A command with a run function and commands below it takes other words as
// its arguments, as its rule allows.
TEST(GroupWords, RunnableCommandWithChildrenKeepsItsRule) {
  Tree t;
  t.things->RunE = t.record("run");
  t.things->Args = support::cli::MaximumNArgs(1);
  EXPECT_EQ(ErrText(t.run({"things", "word"})), "<no error>");
  EXPECT_EQ(t.lastArgs, (ArgList{"word"}));
  EXPECT_EQ(ErrText(t.run({"things", "a", "b"})), "accepts at most 1 arg(s), received 2");
}

}  // namespace
}  // namespace clitest
