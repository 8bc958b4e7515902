#pragma once
// A configuration registry over one YAML file: a map from key to value with
// the sources, highest first,
//   1. a value set by the program during this run (Set),
//   2. a flag bound to the key, when it was given on the command line,
//   3. the environment variable PREFIX_KEY (key upper-cased, "-" -> "_"), when
//      automatic lookup is on and the variable is non-empty,
//   4. the value read from the file,
//   5. the default of a flag bound to the key.
// Keys are case-insensitive (kept in lower case). The registry is guarded by
// its own lock; flag callbacks run under it and must not call back into it.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/common/error.h"
#include "support/yaml/yaml.h"

namespace support::registry {

// A command-line flag as the registry sees it, decoupled from the flag parser.
struct FlagBinding {
  enum class Kind { String, Int, Bool, StringList };
  Kind kind = Kind::String;
  // True when the flag was given on the command line.
  std::function<bool()> changed;
  // The flag's current value as text (String, Int, Bool).
  std::function<std::string()> value;
  // The flag's current values (StringList).
  std::function<std::vector<std::string>()> values;
  // The flag's default as text (String, Int, Bool) or list (StringList).
  std::string defaultValue;
  std::vector<std::string> defaultValues;
  // False: the flag is read but never written; a file write then takes the
  // key's value from the other sources only (for a value meant for one run).
  bool persist = true;
};

// Looks an environment variable up; std::nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

class Registry {
 public:
  Registry();

  // Turns on the environment lookup for every key asked: prefix upper-cased,
  // "_", the key upper-cased with every "-" turned into "_".
  void AutomaticEnv(const std::string& prefix);
  // Replaces the process environment as the source of variables (tests).
  void SetEnvLookup(EnvLookup lookup);
  // The environment variable name of a key ("server-url" -> "VESKV2_SERVER_URL").
  std::string EnvName(const std::string& key) const;
  // Tests: called by WriteConfig with the temporary file's path, its text
  // complete, just before it replaces the file.
  void SetBeforeReplaceForTest(std::function<void(const std::string& tempPath)> hook);

  // Points the registry at its file; empty means none is in use.
  void SetConfigFile(std::string path);
  std::string ConfigFile() const;

  // Reads the file; its values replace those read before. A missing file, an
  // unreadable one and text that is no YAML mapping are errors, and leave the
  // values read before in place. An empty file is an empty mapping. Only a
  // regular file of at most 16 MiB is read: a FIFO, a device, a folder or a
  // larger file is unreadable (the FIFO is not waited on).
  Err ReadInConfig();

  // Writes every key that has a value (file, set and flag-bound keys, each
  // with the value the sources above give now) as one YAML mapping with
  // sorted keys. The file is re-read first: a key that this run neither set
  // nor changed from what it read keeps what the file holds now, so keys that
  // another process wrote meanwhile survive; writers hold a lock on the
  // folder while they read, merge and replace. The text goes to a temporary
  // file of mode 0600 in the same folder, is flushed to disk and renamed over
  // the file (a symbolic link is followed). SIGINT, SIGTERM and SIGHUP are
  // held on the calling thread from the temporary file's creation until the
  // rename, so that a signal takes effect only once the file is whole and in
  // place, and a second signal that ends a run at once (support/common/signals.h)
  // removes the temporary file first. A file that cannot be read is left
  // alone and reported; one that holds no YAML mapping is replaced. With no
  // file in use the error text contains "Not Found".
  Err WriteConfig();

  // An explicit value, outranking every other source for the rest of the run.
  void Set(const std::string& key, const std::string& value);
  void Set(const std::string& key, const char* value) { Set(key, std::string(value)); }
  void Set(const std::string& key, const std::vector<std::string>& values);
  void Set(const std::string& key, int64_t value);
  void Set(const std::string& key, bool value);
  void SetNode(const std::string& key, yaml::Node value);

  // Binds a flag to a key; a later binding of the same key replaces it.
  void BindFlag(const std::string& key, FlagBinding flag);

  // The environment variable of key gives its value to this run only: a
  // write takes the key's value from the other sources, so the file keeps
  // what it holds unless the key was Set.
  void KeepEnvOutOfFile(const std::string& key);

  // The value of a key by the sources above, or std::nullopt when none gives one.
  std::optional<yaml::Node> Get(const std::string& key) const;
  // True when a source other than a flag default gives the key a value.
  bool IsSet(const std::string& key) const;

  // Typed reads; a missing value, or one that does not convert, gives the
  // zero value. A text converts to a list by splitting it at blanks, and to a
  // bool as 1/t/T/true/True/TRUE (0/f/F/false/False/FALSE and anything else: false).
  std::string GetString(const std::string& key) const;
  std::vector<std::string> GetStringSlice(const std::string& key) const;
  int64_t GetInt(const std::string& key) const;
  bool GetBool(const std::string& key) const;

  // Every key that has a value, sorted.
  std::vector<std::string> AllKeys() const;
  // A mapping of AllKeys to their values, keys sorted (nested maps too).
  yaml::Node AllSettings() const;

 private:
  std::optional<yaml::Node> lookup(const std::string& key, bool forWrite = false) const;
  std::vector<std::string> keys() const;

  mutable std::mutex mu_;
  std::string file_;
  std::string envPrefix_;
  bool automaticEnv_ = false;
  EnvLookup env_;
  std::map<std::string, yaml::Node> set_;
  std::map<std::string, FlagBinding> flags_;
  std::set<std::string> runOnlyEnv_;  // keys whose environment value is never written
  std::map<std::string, yaml::Node> fileValues_;
  std::function<void(const std::string&)> beforeReplace_;
};

}  // namespace support::registry
