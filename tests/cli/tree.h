/*
 * Builds an app with two groups, things and nested, and binds its flags to members that a test can
 * read after a run. The constructor wires up commands, flags and hooks, and run() executes a
 * command line. Meanwhile the hooks append to events, help and version text goes to out, and flag
 * values land in the bound members. Nothing resets these members, so a test that compares the
 * whole log or output needs a new Tree for each command line.
 */
#pragma once
// A small command tree that records which hooks ran, shared by the tests of
// this folder.
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli/cli.h"

namespace clitest {

using support::Err;
using support::Error;
using support::cli::ArgList;
using support::cli::Command;
using support::cli::CommandSpec;

// Has to stay where it was built: the flags hold the addresses of members and the hooks capture
// this. A test may change the commands before it calls run().
struct Tree {
  Command root{CommandSpec{.Use = "app", .Short = "An app", .Long = "The app for tests", .Version = "1.2.3"}};
  // One entry per hook call, written as label:command path. The init hooks are not given a command
  // and push a bare name.
  std::vector<std::string> events;
  std::ostringstream out;

  // Global flags.
  std::string server, output, token, stdinText;
  // things list
  std::int64_t maxItems = 0;
  std::int32_t pageSize = 0;
  std::string sortBy;
  // things create
  std::string kind, desc;
  std::vector<std::string> tags;
  bool force = false, quiet = false;
  // Overwritten by each recorded hook, so after a run it holds what the last of them received.
  ArgList lastArgs;

  // These pointers own nothing. The commands are handed to AddCommand as unique_ptr, and the
  // pointers are taken from the references it returns.
  Command* things = nullptr;
  Command* list = nullptr;
  Command* get = nullptr;
  Command* create = nullptr;
  Command* del = nullptr;
  Command* serve = nullptr;
  Command* about = nullptr;
  Command* make = nullptr;
  Command* fast = nullptr;

  // Makes a hook that logs its label with the command's path, keeps the arguments and returns
  // result. The default result is success; with an error the hook logs first and then fails. name
  // and result are copied into the closure, because it is called long after record() has returned.
  support::cli::RunFunc record(const std::string& name, Err result = {}) {
    return [this, name, result](Command& cmd, const ArgList& args) -> Err {
      events.push_back(name + ":" + cmd.CommandPath());
      lastArgs = args;
      return result;
    };
  }

  Tree() {
    root.SetOut(&out);
    // Persistent flags are inherited by the commands below, which is why "-s" also works after
    // "things get".
    auto& pf = root.PersistentFlags();
    pf.StringVar(&stdinText, "std-in", "", "answer for prompts").SetHidden(true);
    pf.StringVarP(&server, "server", "s", "", "server to use");
    pf.StringVarP(&output, "output", "o", "table", "output format");
    pf.StringVarP(&token, "token", "t", "", "access token");
    // There are two init hooks so that the log shows them running in the order of registration.
    root.OnInitialize([this] { events.push_back("init1"); });
    root.OnInitialize([this] { events.push_back("init2"); });
    // Receives the command that was found, so its path is logged even when help or the version
    // line then ends the run.
    root.OnFlagsParsed([this](Command& cmd) -> Err {
      events.push_back("parsed:" + cmd.CommandPath());
      return {};
    });

    // Without a run function, "things" alone prints its help. The persistent pre-run is not for
    // things itself but for the commands below it, whose path it logs.
    things = &root.AddCommand(std::make_unique<Command>(CommandSpec{.Use = "things",
                                                                    .Short = "Thing commands",
                                                                    .Long = "Commands that act on things",
                                                                    .PersistentPreRunE = record("ppre")}));
    list = &things->AddCommand(std::make_unique<Command>(CommandSpec{.Use = "list",
                                                                     .Short = "List things",
                                                                     .Args = support::cli::NoArgs(),
                                                                     .PreRunE = record("pre"),
                                                                     .RunE = record("run")}));
    list->Flags().IntVar(&maxItems, "max-items", 0, "maximum number of items");
    list->Flags().Int32Var(&pageSize, "page-size", 1000, "page size");
    list->Flags().StringVar(&sortBy, "sort-by", "", "sort order");
    get = &things->AddCommand(std::make_unique<Command>(CommandSpec{
        .Use = "get [id]", .Short = "Get a thing", .Args = support::cli::MaximumNArgs(1), .RunE = record("run")}));
    create = &things->AddCommand(std::make_unique<Command>(CommandSpec{.Use = "create [name]",
                                                                       .Short = "Create a thing",
                                                                       .Args = support::cli::ExactArgs(1),
                                                                       .PreRunE = record("pre"),
                                                                       .RunE = record("run")}));
    // The "(*)" is plain usage text. What makes kind and desc required are the MarkFlagRequired
    // calls below.
    create->Flags().StringVar(&kind, "kind", "", "(*) kind of thing");
    create->Flags().StringVarP(&desc, "desc", "d", "", "(*) description");
    create->Flags().StringArrayVarP(&tags, "tag", "g", {}, "tag, once per value");
    create->Flags().BoolVarP(&force, "force", "f", false, "overwrite");
    create->Flags().BoolVarP(&quiet, "quiet", "q", false, "print nothing");
    (void)create->MarkFlagRequired("kind");
    (void)create->MarkFlagRequired("desc");
    // delete is a reserved word in C++, so the member cannot have the command's name.
    del = &things->AddCommand(std::make_unique<Command>(CommandSpec{
        .Use = "delete [id]", .Short = "Delete things", .Args = support::cli::MinimumNArgs(1), .RunE = record("run")}));
    // Hidden from help pages and suggestions, yet it runs when named. It has no pre-run of its
    // own, so its log goes from the inherited ppre straight to run.
    serve = &things->AddCommand(std::make_unique<Command>(CommandSpec{.Use = "serve",
                                                                      .Short = "Serve things",
                                                                      .Hidden = true,
                                                                      .Args = support::cli::MaximumNArgs(1),
                                                                      .RunE = record("run")}));
    // The root has no persistent pre-run, so after the init hooks only the run entry is logged for
    // this command.
    about = &root.AddCommand(std::make_unique<Command>(
        CommandSpec{.Use = "about", .Short = "About the app", .Args = support::cli::NoArgs(), .RunE = record("run")}));
    // nested and make carry persistent pre-runs with different labels, so the log tells which one
    // ran. For "nested make fast" it is ppre-make, the one nearest to the command.
    auto* nested = &root.AddCommand(std::make_unique<Command>(
        CommandSpec{.Use = "nested", .Short = "Nested commands", .PersistentPreRunE = record("ppre-nested")}));
    make = &nested->AddCommand(std::make_unique<Command>(
        CommandSpec{.Use = "make", .Short = "Make things", .PersistentPreRunE = record("ppre-make")}));
    // Needs one or two arguments, so "nested make fast" without a word after it breaks the rule.
    fast = &make->AddCommand(std::make_unique<Command>(CommandSpec{.Use = "fast [x] [y]",
                                                                   .Short = "Make fast",
                                                                   .Args = support::cli::RangeArgs(1, 2),
                                                                   .PreRunE = record("pre"),
                                                                   .RunE = record("run")}));
  }

  Err run(const ArgList& args) { return root.Execute(args); }
};

// Gives success a text of its own, so that a comparison can tell it from an error whose text is
// empty.
inline std::string ErrText(const Err& e) { return e ? e->Text() : "<no error>"; }

}  // namespace clitest
