/*
 * Checks a registry of settings that answers a key from the first source that has it: a value set
 * in code, a given flag, the environment, the config file, then the flag's default. Fake flags and
 * a fake environment feed it, and files in a folder of their own stand for the configuration. The
 * usual path is bind, read, set and write, after which the file's exact text is compared. Writing
 * merges with what the file holds at that moment, so many tests change the file between a read and
 * a write. The rest cover unreadable files, concurrent writers and a signal in the middle of a
 * write.
 */
#include "support/registry/registry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using support::registry::FlagBinding;
using support::registry::Registry;

// A folder of its own for each test, removed with all it holds when the object goes out of scope,
// also when an assertion leaves the test early.
class TempDir {
 public:
  TempDir() {
    // Not const, because mkdtemp replaces the X characters in this very buffer with the name it
    // chose.
    std::string tmpl = (fs::temp_directory_path() / "registry-test-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// Returns the whole file as text; a file that cannot be opened gives an empty string.
std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces what the file held. The stream is a temporary, so it is flushed and closed before the
// function returns and the text is there for the next reader.
void writeAll(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A flag as the parser would hand it over: its value and whether it was given.
struct FakeFlag {
  std::string value;
  bool given = false;
  std::string def;
  // The two lambdas point back at this object and read it at the time of the call, so the flag has
  // to outlive the registry's use of it. The default is copied right away and does not follow
  // later changes.
  FlagBinding Binding() {
    FlagBinding b;
    b.changed = [this] { return given; };
    b.value = [this] { return value; };
    b.defaultValue = def;
    return b;
  }
};

// Stands in for the process environment. The lookup points back at this object, so it has to stay
// alive as long as the registry asks it.
struct Env {
  std::map<std::string, std::string> vars;
  support::registry::EnvLookup Lookup() {
    return [this](const std::string& name) -> std::optional<std::string> {
      auto it = vars.find(name);
      // An absent name gives no value at all, which is different from a variable that is there but
      // empty.
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
  }
};

// Switches the sources on and off in turn and checks which one wins. Set comes before flag, flag
// before environment, environment before file, and the flag's default comes last.
TEST(Registry, PrecedenceOfTheSources) {
  struct Case {
    const char* name;
    bool set, flagGiven, env, file;
    std::string want;
  };
  const Case cases[] = {
      {"all sources", true, true, true, true, "set"},
      {"flag over env", false, true, true, true, "flag"},
      {"env over file", false, false, true, true, "env"},
      {"file over default", false, false, false, true, "file"},
      {"default alone", false, false, false, false, "default"},
      {"set over default", true, false, false, false, "set"},
      {"flag over file", false, true, false, true, "flag"},
      {"env over default", false, false, true, false, "env"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string path = dir.File("config.yaml");
    // Without the key the file still holds another one, so reading it works the same in every
    // case.
    writeAll(path, c.file ? "server-url: file\n" : "other: x\n");
    Env env;
    if (c.env) env.vars["VESKV2_SERVER_URL"] = "env";
    // A flag that was not given still carries a value, its default, just as a parser would leave
    // it.
    FakeFlag flag{c.flagGiven ? "flag" : "default", c.flagGiven, "default"};
    Registry r;
    r.AutomaticEnv("veskv2");
    r.SetEnvLookup(env.Lookup());
    r.BindFlag("server-url", flag.Binding());
    r.SetConfigFile(path);
    ASSERT_FALSE(r.ReadInConfig()) << c.name;
    if (c.set) r.Set("server-url", "set");
    EXPECT_EQ(r.GetString("server-url"), c.want) << c.name;
    // A default alone answers GetString but does not make the key count as set.
    EXPECT_EQ(r.IsSet("server-url"), c.want != "default") << c.name;
  }
}

TEST(Registry, FlagDefaultIsTheOneCapturedNotTheCurrentVariable) {
  // The program may overwrite the variable behind an unchanged flag; its
  // default stays what it was.
  FakeFlag flag{"changed later", false, ""};
  Registry r;
  r.BindFlag("server-url", flag.Binding());
  // The current value is ignored because the flag was not given; the empty default captured at
  // binding is what comes back.
  EXPECT_EQ(r.GetString("server-url"), "");
  // An empty default is still a value, so Get finds something.
  EXPECT_TRUE(r.Get("server-url").has_value());
}

// How a key becomes a variable name and how the text of a variable turns into the type asked for.
TEST(Registry, EnvironmentNamesAndEmptyValues) {
  Env env;
  env.vars = {{"VESKV2_SERVER_URL", "s"},
              {"VESKV2_PROJECT_DATA_MOUNTS", "/a/:p1 /b/:p2"},
              {"VESKV2_ACCESS_TOKEN", ""},
              {"VESKV2_PAGE_SIZE", "25"},
              {"VESKV2_FLAG", "TRUE"}};
  Registry r;
  r.SetEnvLookup(env.Lookup());
  EXPECT_EQ(r.GetString("server-url"), "") << "no lookup before AutomaticEnv";
  r.AutomaticEnv("veskv2");
  // The prefix and the key are put in upper case and joined by an underscore, and dashes become
  // underscores.
  EXPECT_EQ(r.EnvName("project-data-mounts"), "VESKV2_PROJECT_DATA_MOUNTS");
  EXPECT_EQ(r.GetString("server-url"), "s");
  EXPECT_EQ(r.GetString("Server-URL"), "s") << "keys are case-insensitive";
  // One variable can hold a list: it is split at the spaces.
  EXPECT_EQ(r.GetStringSlice("project-data-mounts"), (std::vector<std::string>{"/a/:p1", "/b/:p2"}));
  EXPECT_FALSE(r.IsSet("access-token")) << "an empty variable does not count";
  EXPECT_EQ(r.GetInt("page-size"), 25);
  EXPECT_TRUE(r.GetBool("flag"));
  // The variable holds "s", which is no number, and reads as 0 rather than as an error.
  EXPECT_EQ(r.GetInt("server-url"), 0);
  // Automatic lookup does not make a key known: only file, set and flag keys are.
  EXPECT_TRUE(r.AllKeys().empty());
}

// The type asked for decides the result, not the one in the file: 7 can be read as text and '7' as
// a number. A key without a value reads as empty text.
TEST(Registry, TypedReadsFromTheFile) {
  TempDir dir;
  std::string path = dir.File("s.yaml");
  writeAll(path,
           "Project-Data-Mounts:\n    - /mnt/p/:a1\n    - /mnt/q/:b2\n"
           "max-items: 7\nquoted: '7'\nenabled: true\nempty:\n");
  Registry r;
  r.SetConfigFile(path);
  ASSERT_FALSE(r.ReadInConfig());
  EXPECT_EQ(r.GetStringSlice("project-data-mounts"), (std::vector<std::string>{"/mnt/p/:a1", "/mnt/q/:b2"}));
  EXPECT_EQ(r.GetInt("max-items"), 7);
  EXPECT_EQ(r.GetString("max-items"), "7");
  EXPECT_EQ(r.GetInt("quoted"), 7);
  EXPECT_TRUE(r.GetBool("enabled"));
  EXPECT_EQ(r.GetString("empty"), "");
  EXPECT_TRUE(r.GetStringSlice("missing").empty());
  // Keys come back sorted and in lower case, even the one written with capitals in the file, and
  // the one without a value is among them.
  EXPECT_EQ(r.AllKeys(), (std::vector<std::string>{"empty", "enabled", "max-items", "project-data-mounts", "quoted"}));
}

TEST(Registry, WritesSortedKeysAtomicallyWithOwnerOnlyMode) {
  TempDir dir;
  std::string path = dir.File("config.yaml");
  writeAll(path, "stale: 1\n");
  // Starts with a wider mode, so that the 0600 found after the write must come from the write
  // itself.
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  Registry r;
  r.AutomaticEnv("veskv2");
  // Replaces the real environment, so that variables on the machine running the test cannot get
  // into the file.
  Env env;  // no variables
  r.SetEnvLookup(env.Lookup());
  // None of these flags was given. Their defaults are written all the same, which is why the empty
  // access token and the table format appear in the file.
  FakeFlag server{"", false, ""}, output{"table", false, "table"}, key{"", false, ""}, token{"", false, ""};
  r.BindFlag("server-url", server.Binding());
  r.BindFlag("output-format", output.Binding());
  r.BindFlag("x-api-key", key.Binding());
  r.BindFlag("access-token", token.Binding());
  r.SetConfigFile(path);
  r.Set("server-url", "veskalon.quorvane.com");
  r.Set("x-api-key", "secret");
  r.Set("colormode", "none");
  ASSERT_FALSE(r.WriteConfig());
  // The file was never read by this registry, so what it held stays.
  EXPECT_EQ(readAll(path),
            "access-token: \"\"\n"
            "colormode: none\n"
            "output-format: table\n"
            "server-url: veskalon.quorvane.com\n"
            "stale: 1\n"
            "x-api-key: secret\n");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Counts what is in the folder after the write: a leftover temporary file would make it two.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.Path())) ++entries;
  EXPECT_EQ(entries, 1u) << "no temporary file is left behind";

  // A new file is created with the same mode.
  std::string fresh = dir.File("new.yaml");
  Registry n;
  n.SetConfigFile(fresh);
  // One value of each other type: a list goes out as indented items, the number and the boolean
  // without quotes.
  n.Set("project-data-mounts", std::vector<std::string>{"/m/:p"});
  n.Set("count", int64_t{3});
  n.Set("enabled", true);
  ASSERT_FALSE(n.WriteConfig());
  EXPECT_EQ(readAll(fresh), "count: 3\nenabled: true\nproject-data-mounts:\n    - /m/:p\n");
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// What overrides the file while reading also goes into it when writing: the given flag and the
// variable both replace the file's values.
TEST(Registry, GivenFlagsAndEnvironmentValuesReachTheFile) {
  TempDir dir;
  std::string path = dir.File("config.yaml");
  writeAll(path, "output-format: table\nserver-url: a.example\n");
  Env env;
  env.vars["VESKV2_SERVER_URL"] = "b.example";
  FakeFlag output{"json", true, "table"};
  Registry r;
  r.AutomaticEnv("veskv2");
  r.SetEnvLookup(env.Lookup());
  r.BindFlag("output-format", output.Binding());
  r.SetConfigFile(path);
  ASSERT_FALSE(r.ReadInConfig());
  ASSERT_FALSE(r.WriteConfig());
  EXPECT_EQ(readAll(path), "output-format: json\nserver-url: b.example\n");
}

TEST(Registry, AFlagForOneRunIsReadButNeverWritten) {
  TempDir dir;
  std::string path = dir.File(".session.a.yaml");
  // The key is once in the file and once absent. In both cases the write must leave it as it was,
  // so the expected text ends with the original content.
  for (std::string before : {"project-id: p1\n", ""}) {
    writeAll(path, before);
    FakeFlag project{"p2", true, ""};
    FlagBinding binding = project.Binding();
    // Marks the flag as valid for this run only: it still wins when reading but is left out when
    // writing.
    binding.persist = false;
    Registry r;
    r.SetConfigFile(path);
    ASSERT_FALSE(r.ReadInConfig());
    r.BindFlag("project-id", binding);
    EXPECT_EQ(r.GetString("project-id"), "p2");
    r.Set("access-token", "jwt");
    ASSERT_FALSE(r.WriteConfig());
    // The new key sorts before project-id, so the old content simply follows it.
    EXPECT_EQ(readAll(path), "access-token: jwt\n" + before);
    // Writing must not make the registry forget the flag in favour of the file's value.
    EXPECT_EQ(r.GetString("project-id"), "p2");
  }
}

// A key whose environment value is for the run: read, but the file keeps
// what it holds (also an empty value) unless the key is set.
TEST(Registry, AnEnvironmentValueForOneRunIsReadButNeverWritten) {
  TempDir dir;
  std::string path = dir.File(".session.a.yaml");
  Env env;
  env.vars["VESKV2_PROJECT_ID"] = "p-env";
  for (std::string before : {"project-id: p1\n", "project-id: \"\"\n", ""}) {
    writeAll(path, before);
    Registry r;
    r.AutomaticEnv("veskv2");
    r.SetEnvLookup(env.Lookup());
    // Spelled with capitals on purpose: the key is matched without regard to case.
    r.KeepEnvOutOfFile("Project-Id");
    r.SetConfigFile(path);
    ASSERT_FALSE(r.ReadInConfig());
    EXPECT_EQ(r.GetString("project-id"), "p-env");
    r.Set("access-token", "jwt");
    ASSERT_FALSE(r.WriteConfig());
    EXPECT_EQ(readAll(path), "access-token: jwt\n" + before);
    EXPECT_EQ(r.GetString("project-id"), "p-env");

    // An explicit value is meant for the file, so from here on the key is written although the
    // variable is still there.
    r.Set("project-id", "p2");
    ASSERT_FALSE(r.WriteConfig());
    EXPECT_EQ(readAll(path), "access-token: jwt\nproject-id: p2\n");
  }
}

// A write starts from the file as it is now and puts this registry's own explicit keys on top.
// Values that were merely read earlier must not overwrite newer ones.
TEST(Registry, WriteKeepsKeysAnotherProcessWroteMeanwhile) {
  TempDir dir;
  std::string path = dir.File(".session.alpha.yaml");
  writeAll(path, "access-token: t1\nproject-data-mounts:\n    - /m1/:p1\nproject-id: p1\n");

  Registry mount;  // a long-running process that loaded the session at its start
  mount.SetConfigFile(path);
  ASSERT_FALSE(mount.ReadInConfig());
  Registry other;  // meanwhile another command enters a project and adds a mount
  other.SetConfigFile(path);
  ASSERT_FALSE(other.ReadInConfig());
  other.Set("project-id", "p2");
  other.Set("project-data-mounts", std::vector<std::string>{"/m1/:p1", "/m2/:p2"});
  other.Set("extra", "x");
  ASSERT_FALSE(other.WriteConfig());

  // The only key this registry sets itself, and so the only one it may change; the project and the
  // mounts it read at the start are out of date by now.
  mount.Set("access-token", "t2");
  ASSERT_FALSE(mount.WriteConfig());
  EXPECT_EQ(readAll(path),
            "access-token: t2\n"
            "extra: x\n"
            "project-data-mounts:\n    - /m1/:p1\n    - /m2/:p2\n"
            "project-id: p2\n");
  EXPECT_EQ(mount.GetString("project-id"), "p2") << "the registry now holds what it wrote";

  // A key set explicitly is written even when it equals what was read at the start.
  Registry again;
  again.SetConfigFile(path);
  ASSERT_FALSE(again.ReadInConfig());
  // The file changes after the read. The registry still holds p2 from before, while the file now
  // says p3.
  writeAll(path, "access-token: t3\nproject-id: p3\n");
  // Setting the same value again counts as a change: p2 replaces p3, while the token, which was
  // not set, stays at the file's t3.
  again.Set("project-id", "p2");
  ASSERT_FALSE(again.WriteConfig());
  EXPECT_EQ(readAll(path), "access-token: t3\nproject-id: p2\n");

  // A file removed meanwhile (config reset) is created again with only the keys set here.
  fs::remove(path);
  mount.Set("access-token", "t4");
  ASSERT_FALSE(mount.WriteConfig());
  EXPECT_EQ(readAll(path), "access-token: t4\n");
}

// A read that fails must leave the old values as they were; one that succeeds replaces them, even
// with nothing.
TEST(Registry, ReadFailuresLeaveValuesInPlace) {
  TempDir dir;
  std::string path = dir.File("c.yaml");
  writeAll(path, "server-url: good\n");
  Registry r;
  r.SetConfigFile(path);
  ASSERT_FALSE(r.ReadInConfig());

  struct Case {
    const char* name;
    std::function<void()> prepare;
  };
  const Case cases[] = {
      {"missing", [&] { fs::remove(path); }},
      {"not yaml", [&] { writeAll(path, "a: [unclosed\n"); }},
      {"not a mapping", [&] { writeAll(path, "- a\n- b\n"); }},
      {"a folder",
       [&] {
         fs::remove(path);
         fs::create_directory(path);
       }},
  };
  for (const auto& c : cases) {
    // The case before may have left a file or a folder at this path, so each one starts from an
    // empty place.
    fs::remove_all(path);
    c.prepare();
    auto err = r.ReadInConfig();
    ASSERT_TRUE(err.has_value()) << c.name;
    EXPECT_FALSE(err->Text().empty()) << c.name;
    EXPECT_EQ(r.GetString("server-url"), "good") << c.name;
  }
  fs::remove_all(path);
  EXPECT_NE(r.ReadInConfig()->Text().find("No such file"), std::string::npos);
  writeAll(path, "");
  EXPECT_FALSE(r.ReadInConfig()) << "an empty file is an empty mapping";
  // The empty file was read successfully, so unlike after the failures above the old value is
  // gone.
  EXPECT_EQ(r.GetString("server-url"), "");
}

struct BadFileCase {
  const char* name;
  // Puts the bad file at a path that is free at that moment.
  std::function<void(const std::string& path)> make;
  std::string error;  // the read's error text, after the path
  bool replaced;      // the next write replaces the file (text that is no mapping) or leaves it alone
};

// A file that is no sane YAML mapping is refused at once, never read without
// bound, blocked on or expanded; what was read before stays in place.
TEST(Registry, BadFilesAreRefusedAndNotOverwrittenBlindly) {
  // Opening a fifo would wait for a writer, and /dev/zero never ends, so the kind of file has to
  // be checked before reading. The columns count from 1: in "other: *s" the star is the eighth
  // character.
  const std::vector<BadFileCase> cases = {
      {"fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, ": not a regular file", false},
      {"link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }, ": not a regular file",
       false},
      {"larger than 16 MiB",
       [](const std::string& p) {
         writeAll(p, "a: b\n");
         // 16 MiB is 16777216 bytes; one more is the smallest size that must be refused.
         fs::resize_file(p, (size_t{16} << 20) + 1);
       },
       ": larger than 16 MiB", false},
      {"alias cycle", [](const std::string& p) { writeAll(p, "loop: &a [*a]\n"); },
       "While parsing config: error at line 1, column 11: aliases are not accepted", true},
      {"alias of a value", [](const std::string& p) { writeAll(p, "server-url: &s x\nother: *s\n"); },
       "While parsing config: error at line 2, column 8: aliases are not accepted", true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string path = dir.File("c.yaml");
    writeAll(path, "server-url: good\n");
    Registry r;
    r.SetConfigFile(path);
    ASSERT_FALSE(r.ReadInConfig()) << c.name;
    // Making a fifo or a link fails where something already exists, so the good file has to go
    // first.
    fs::remove(path);
    c.make(path);
    auto err = r.ReadInConfig();
    ASSERT_TRUE(err.has_value()) << c.name;
    // Errors about the file itself must name it; the ones about its text give line and column
    // instead, hence the exception below.
    bool atPath = err->Text().find(path) != std::string::npos;
    EXPECT_TRUE(atPath || c.replaced) << c.name << ": " << err->Text();
    EXPECT_TRUE(err->Text().ends_with(c.error)) << c.name << ": " << err->Text();
    EXPECT_EQ(r.GetString("server-url"), "good") << c.name;

    // Looks at the link itself and does not follow it, so that a link replaced by a regular file
    // would be noticed.
    auto before = fs::symlink_status(path).type();
    // The size is only asked for a regular file; for a fifo or a device it means nothing.
    auto size = before == fs::file_type::regular ? fs::file_size(path) : 0;
    r.Set("x-api-key", "k");
    auto written = r.WriteConfig();
    // The write fails exactly for the files that must stay as they are.
    EXPECT_EQ(written.has_value(), !c.replaced) << c.name;
    if (c.replaced) {
      // Replaced whole: only what this run set is kept.
      EXPECT_EQ(readAll(path), "x-api-key: k\n") << c.name;
    } else {
      EXPECT_EQ(fs::symlink_status(path).type(), before) << c.name;
      if (before == fs::file_type::regular) {
        EXPECT_EQ(fs::file_size(path), size) << c.name;
      }
    }
  }
}

// The file uses YAML escapes for a no-break space, a next-line character and a line separator.
// They must come back as the same characters after a write and a second read.
TEST(Registry, EscapesReadAsUtf8AndWriteBackTheSame) {
  TempDir dir;
  std::string path = dir.File("c.yaml");
  writeAll(path, "a: \"x\\_y\\Nz\\L\"\n");
  Registry r;
  r.SetConfigFile(path);
  ASSERT_FALSE(r.ReadInConfig());
  EXPECT_EQ(r.GetString("a"), "x\u00A0y\u0085z\u2028");
  // Another key is set so that the write has something new while the escaped value is carried
  // over.
  r.Set("b", "1");
  ASSERT_FALSE(r.WriteConfig());
  Registry again;
  again.SetConfigFile(path);
  ASSERT_FALSE(again.ReadInConfig());
  EXPECT_EQ(again.GetString("a"), "x\u00A0y\u0085z\u2028");
  // U+FFFD is what broken UTF-8 is usually turned into, so finding none means the characters
  // survived.
  EXPECT_EQ(readAll(path).find("\uFFFD"), std::string::npos);
}

// Each of the first three registries has a different reason why it cannot write: no file named, a
// missing folder, and a folder in the file's place.
TEST(Registry, WriteFailuresAreReported) {
  TempDir dir;
  Registry none;
  none.Set("a", "b");
  auto err = none.WriteConfig();
  ASSERT_TRUE(err.has_value());
  EXPECT_NE(err->Text().find("Not Found"), std::string::npos);
  EXPECT_NE(none.ReadInConfig()->Text().find("Not Found"), std::string::npos);

  Registry noFolder;
  // The folder in between does not exist; the write reports this and does not create it.
  noFolder.SetConfigFile(dir.File("missing/config.yaml"));
  noFolder.Set("a", "b");
  EXPECT_TRUE(noFolder.WriteConfig().has_value());

  Registry folder;  // the path names a folder: nothing is replaced
  fs::create_directory(dir.File("taken"));
  folder.SetConfigFile(dir.File("taken"));
  folder.Set("a", "b");
  EXPECT_TRUE(folder.WriteConfig().has_value());
  EXPECT_TRUE(fs::is_directory(dir.File("taken")));

  // Text that is no YAML is replaced whole.
  std::string broken = dir.File("broken.yaml");
  writeAll(broken, "{{{{\n");
  Registry r;
  r.SetConfigFile(broken);
  r.Set("a", "b");
  ASSERT_FALSE(r.WriteConfig());
  EXPECT_EQ(readAll(broken), "a: b\n");
}

TEST(Registry, WritesThroughASymbolicLink) {
  TempDir dir;
  std::string real = dir.File("real.yaml"), link = dir.File("link.yaml");
  writeAll(real, "a: 1\n");
  // The file must be replaced at the link's target. Replacing the path as given would turn the
  // link into a regular file and leave the real one unchanged.
  fs::create_symlink(real, link);
  Registry r;
  r.SetConfigFile(link);
  r.Set("b", "2");
  ASSERT_FALSE(r.WriteConfig());
  EXPECT_TRUE(fs::is_symlink(link));
  // The 2 was set as text and is quoted, as it would otherwise read back as a number; the 1 stays
  // the number it was.
  EXPECT_EQ(readAll(real), "a: 1\nb: \"2\"\n");
}

// The complete settings join the file's keys with those of bound flags, whether the flag was given
// or not.
TEST(Registry, AllSettingsSortedWithFlagDefaults) {
  TempDir dir;
  std::string path = dir.File("c.yaml");
  writeAll(path, "x-api-key: k\ncolormode: dark\n");
  FakeFlag out{"table", false, "table"};
  FakeFlag list;
  Registry r;
  r.SetConfigFile(path);
  ASSERT_FALSE(r.ReadInConfig());
  r.BindFlag("output-format", out.Binding());
  FlagBinding ints;
  // The flag's value is text, but its kind makes it a number, so it is emitted as 10 without
  // quotes.
  ints.kind = FlagBinding::Kind::Int;
  ints.changed = [] { return true; };
  ints.value = [] { return "10"; };
  r.BindFlag("page-size", ints);
  EXPECT_EQ(support::yaml::Emit(r.AllSettings()),
            "colormode: dark\noutput-format: table\npage-size: 10\nx-api-key: k\n");
  EXPECT_EQ(r.GetInt("page-size"), 10);
}

}  // namespace

namespace {

// Four threads write 25 times each to one file, each to its own key. If two of them read the same
// state and then replaced the file one after the other, the second would drop the first one's
// change.
TEST(Registry, ConcurrentWritersKeepEachOthersKeys) {
  TempDir dir;
  std::string path = dir.File(".session.a.yaml");
  writeAll(path, "");
  constexpr int kWriters = 4, kRounds = 25;
  {
    // The block around this vector matters: the threads are joined when it ends, so all writes are
    // done before the file is checked.
    std::vector<std::jthread> writers;
    for (int w = 0; w < kWriters; ++w) {
      // The number is captured by value, since the loop goes on changing it while the threads run.
      writers.emplace_back([&, w] {
        // Each thread has a registry of its own, so the file is the only thing they share, as it
        // would be between processes.
        Registry r;
        r.SetConfigFile(path);
        ASSERT_FALSE(r.ReadInConfig());
        for (int i = 1; i <= kRounds; ++i) {
          r.Set("key-" + std::to_string(w), int64_t{i});
          ASSERT_FALSE(r.WriteConfig());
        }
      });
    }
  }
  Registry check;
  check.SetConfigFile(path);
  ASSERT_FALSE(check.ReadInConfig());
  // Each key must show its last round, 25; a lost write would leave a smaller number or none.
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(check.GetInt("key-" + std::to_string(w)), kRounds) << w;
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.Path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

// The names in a folder, sorted.
std::vector<std::string> namesIn(const fs::path& dir) {
  // A folder is listed in no fixed order, so the names are sorted to make them comparable.
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A signal that comes while the file is written, as outside a transfer where
// no handler is installed: the write goes on to its end, the file is replaced
// whole, and only then does the signal end the process. No temporary file,
// with the token it holds, stays behind.
TEST(RegistryDeathTest, ASignalDuringTheWriteEndsTheProcessOnceTheFileIsInPlace) {
  // In this style the child is a plain fork that goes on from here. The other style runs the test
  // program again, and the child would then make a folder of its own that the parent never looks
  // at.
  GTEST_FLAG_SET(death_test_style, "fast");  // the child writes into the parent's folder
  TempDir dir;
  const std::string path = dir.File(".session.a.yaml");
  writeAll(path, "access-token: old\n");
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signo);
    // The text differs for each signal, so a round cannot pass on what the round before left in
    // the file.
    const std::string text = "access-token: new-" + std::to_string(signo) + "\n";
    // The child has to die from the signal itself. Reaching the exit with 0 means the signal was
    // lost, and 91 means the temporary file was not complete; both fail the test.
    EXPECT_EXIT(
        {
          signal(signo, SIG_DFL);
          Registry r;
          r.SetConfigFile(path);
          r.Set("access-token", "new-" + std::to_string(signo));
          r.SetBeforeReplaceForTest([&](const std::string& temp) {
            // The temporary file is complete; the signal comes just now.
            if (readAll(temp) != text) std::_Exit(91);
            // Sent to the process itself before the replacement. If the signal took effect at
            // once, the old token would still be in the file and the temporary file would stay
            // behind.
            kill(getpid(), signo);
          });
          (void)r.WriteConfig();
          std::_Exit(0);
        },
        testing::KilledBySignal(signo), "");
    // Checked in the parent after the child has died, so this is what really remained on disk.
    EXPECT_EQ(readAll(path), text);
    EXPECT_EQ(namesIn(dir.Path()), std::vector<std::string>{".session.a.yaml"});
  }
}

}  // namespace
