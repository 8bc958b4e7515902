/*
 * Resolves configuration keys from several layers: values set in the program, changed flags, the
 * environment, the loaded file and flag defaults, in that order. The typed getters go through Get
 * to lookup, which picks the layer, and then convert the node they receive. Keys are lower-cased
 * on entry, so lookup and keys work on lower-case names and rely on their callers holding mu_.
 * ReadInConfig replaces the file layer; WriteConfig reads the file again under a folder lock,
 * merges in what changed here and replaces the file by rename. Flag and environment callbacks are
 * run with mu_ held.
 */
#include "support/registry/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "support/common/ascii.h"
#include "support/common/signals.h"
#include "support/common/unique_fd.h"
#include "support/json/json.h"

namespace support::registry {
namespace {

using yaml::Node;

// PREFIX_KEY with the key upper-cased and every "-" turned into "_".
std::string envNameOf(const std::string& prefix, const std::string& key) {
  // With the prefix "app", "log-level" becomes "APP_LOG_LEVEL"; with no prefix there is no leading
  // "_". Other characters, such as a dot, are kept.
  std::string name = ToUpperAscii(prefix.empty() ? key : prefix + "_" + key);
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

// Takes err as an argument because cleanup calls made before the message is built may change
// errno.
std::string sysError(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

// Strict equality, used by WriteConfig to tell whether a value still is the one loaded. Kinds must
// match, so Int 1 and the string "1" differ, and mappings must hold their entries in the same
// order.
bool sameNode(const Node& a, const Node& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Node::Kind::Null:
      return true;
    case Node::Kind::Bool:
      return a.b == b.b;
    case Node::Kind::Int:
      return a.i == b.i;
    case Node::Kind::Uint:
      return a.u == b.u;
    case Node::Kind::Float:
      // NaN is unequal to itself, so without the second test a NaN from the file would count as
      // changed on each write.
      return a.f == b.f || (std::isnan(a.f) && std::isnan(b.f));
    case Node::Kind::String:
    case Node::Kind::Time:
      return a.s == b.s;
    case Node::Kind::Map:
      if (a.map.size() != b.map.size()) return false;
      for (size_t i = 0; i < a.map.size(); ++i) {
        if (a.map[i].first != b.map[i].first || !sameNode(a.map[i].second, b.map[i].second)) return false;
      }
      return true;
    case Node::Kind::Seq:
      if (a.seq.size() != b.seq.size()) return false;
      for (size_t i = 0; i < a.seq.size(); ++i) {
        if (!sameNode(a.seq[i], b.seq[i])) return false;
      }
      return true;
  }
  return false;
}

// Sorts the keys of every mapping in the tree.
void sortMaps(Node& n) {
  if (n.kind == Node::Kind::Map) {
    std::stable_sort(n.map.begin(), n.map.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (auto& kv : n.map) sortMaps(kv.second);
  } else if (n.kind == Node::Kind::Seq) {
    for (auto& item : n.seq) sortMaps(item);
  }
}

// Turns a flag's text into a typed node: its current value when current is true, else its default.
// A flag without the matching callback gives an empty list or text.
Node flagNode(const FlagBinding& f, bool current) {
  if (f.kind == FlagBinding::Kind::StringList) {
    Node n = Node::Seq();
    for (auto& v : current ? (f.values ? f.values() : std::vector<std::string>{}) : f.defaultValues)
      n.Push(Node::Str(v));
    return n;
  }
  std::string text = current ? (f.value ? f.value() : std::string()) : f.defaultValue;
  if (f.kind == FlagBinding::Kind::Int) {
    int64_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be the number: "42" becomes Int 42, while "42x" stops at the "x" and
    // stays a string.
    if (ec == std::errc() && p == text.data() + text.size()) return Node::Int(v);
  } else if (f.kind == FlagBinding::Kind::Bool) {
    if (text == "true") return Node::Bool(true);
    if (text == "false") return Node::Bool(false);
  }
  return Node::Str(std::move(text));
}

// Null, lists and mappings have no scalar form and give an empty text.
std::string scalarText(const Node& n) {
  switch (n.kind) {
    case Node::Kind::String:
    case Node::Kind::Time:
      return n.s;
    case Node::Kind::Bool:
      return n.b ? "true" : "false";
    case Node::Kind::Int:
      return std::to_string(n.i);
    case Node::Kind::Uint:
      return std::to_string(n.u);
    case Node::Kind::Float:
      return json::FormatFloat(n.f);
    default:
      return "";
  }
}

// The most a configuration or session file may hold; a larger one is unreadable.
constexpr size_t kMaxFileSize = size_t{16} << 20;

// The text of a regular file of at most kMaxFileSize bytes. A FIFO, a device
// or a folder is refused without a read that could block or never end.
Result<std::string> readText(const std::string& path, bool* missing) {
  // O_NONBLOCK lets the open of a FIFO without a writer return at once, so that the type check
  // below can refuse it. Regular files read as usual.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) {
    int err = errno;
    // Reported for ENOENT alone; a file that exists but cannot be opened is a plain error, not an
    // absent one.
    if (missing != nullptr && err == ENOENT) *missing = true;
    return Error(sysError("open", path, err));
  }
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return Error(sysError("stat", path, errno));
  if (S_ISDIR(st.st_mode)) return Error(sysError("read", path, EISDIR));
  if (!S_ISREG(st.st_mode)) return Error("read " + path + ": not a regular file");
  const std::string tooLarge = "read " + path + ": larger than " + std::to_string(kMaxFileSize >> 20) + " MiB";
  // An early refusal by the reported size. The loop checks again because the file can grow after
  // fstat; exactly 16 MiB is still accepted.
  if (static_cast<uintmax_t>(st.st_size) > kMaxFileSize) return Error(tooLarge);
  std::string text;
  char buf[8192];
  while (true) {
    ssize_t n = read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error(sysError("read", path, errno));
    if (n == 0) break;
    if (text.size() + static_cast<size_t>(n) > kMaxFileSize) return Error(tooLarge);  // grew while read
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

// The file as a mapping with lower-case keys. With missing given, a missing
// file is an empty mapping; malformed tells text that is no YAML mapping.
Result<std::map<std::string, Node>> readFile(const std::string& path, bool* missing, bool* malformed = nullptr) {
  bool absent = false;
  auto text = readText(path, &absent);
  if (!text) {
    if (absent && missing != nullptr) {
      *missing = true;
      return std::map<std::string, Node>{};
    }
    return text.error();
  }
  auto doc = yaml::Parse(*text);
  // Stays untouched when the file could not be read, which lets WriteConfig tell an unreadable
  // file from one with unusable text. An empty document (Null) is not malformed but an empty
  // mapping.
  if (malformed != nullptr) *malformed = !doc || (doc->kind != Node::Kind::Null && doc->kind != Node::Kind::Map);
  if (!doc) return Error("While parsing config: " + doc.error().Text());
  std::map<std::string, Node> values;
  if (doc->kind == Node::Kind::Null) return values;
  if (doc->kind != Node::Kind::Map) return Error("While parsing config: " + path + " does not hold a mapping");
  // Top-level keys alone are lower-cased; nested ones keep their case. If two differ just in case,
  // the later entry wins.
  for (auto& [k, v] : doc->map) values[ToLowerAscii(k)] = std::move(v);
  return values;
}

// The file a path names, a symbolic link followed, so that a linked file is
// updated in place rather than replaced by a regular file.
std::string resolveLink(const std::string& path) {
  // A path that is missing, is no link or cannot be resolved comes back unchanged.
  char resolved[PATH_MAX];
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && realpath(path.c_str(), resolved) != nullptr) {
    return resolved;
  }
  return path;
}

// "/etc/app/a.yaml" gives "/etc/app", "/a.yaml" gives "/", and a bare "a.yaml" gives ".".
std::string folderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// An exclusive lock on a folder, held while a file in it is read, merged and
// replaced, so that writers of our own processes do not lose each other's keys.
class FolderLock {
 public:
  explicit FolderLock(const std::string& dir) : fd_(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_) {
      // The lock is on the folder because the rename gives the file a new inode, and a lock on the
      // old file would not hold back a writer that opens the new one. flock is advisory: it binds
      // just those who take it too. A signal may interrupt the wait, hence the loop.
      while (flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
};

// Writes text to target through a temporary file in the same folder (whose
// descriptor, when known, is synced after the rename). The signals that end a
// run are held from the temporary file's creation until it has replaced the
// target (and the folder is synced): one that comes meanwhile takes effect
// once the file is in place, and a second one that ends the run at once
// removes the temporary file first. beforeReplace, when set, is called with
// the temporary file's path just before the rename.
Err writeAtomically(const std::string& target, const std::string& text, int folderFd,
                    const std::function<void(const std::string&)>& beforeReplace) {
  auto slash = target.rfind('/');
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  // For "/etc/app/a.yaml" this is "/etc/app/.a.yaml.tmp.XXXXXX". It has to be in the target's
  // folder, since rename works within one file system.
  std::string tmp = (slash == std::string::npos ? "" : target.substr(0, slash + 1)) + "." + base + ".tmp.XXXXXX";
  // mkstemp writes the chosen name over the X's, so it needs a writable buffer ending in a NUL.
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back('\0');
  // Declared before inFlight and therefore destroyed after it, so the signals stay held until the
  // temporary file's bookkeeping is done.
  SignalsHeld held;
  InFlightTempFile inFlight;
  UniqueFd fd(inFlight.Make(AT_FDCWD, [&](std::string& made) {
    const int created = mkstemp(name.data());  // mode 0600
    made = name.data();
    return created;
  }));
  if (!fd) return Error(sysError("open", target, errno));
  auto fail = [&](const char* what) {
    // Saved first, as closing and unlinking may overwrite errno.
    int err = errno;
    fd.reset();
    unlink(name.data());
    return Error(sysError(what, target, err));
  };
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd.get(), text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write");
    }
    // write may take fewer bytes than offered; the loop goes on from where it stopped.
    done += static_cast<size_t>(n);
  }
  // The result has mode 0600 whatever mode the replaced file had.
  if (fchmod(fd.get(), 0600) != 0) return fail("chmod");
  // The data must reach the disk before the rename; otherwise a crash could leave the target's
  // name on an empty or partial file.
  if (fsync(fd.get()) != 0) return fail("sync");
  // Closed explicitly because some file systems report a failed write just at this point, while
  // the old file can still be kept.
  if (fd.close() != 0) {
    int err = errno;
    unlink(name.data());
    return Error(sysError("close", target, err));
  }
  if (beforeReplace) beforeReplace(name.data());
  if (rename(name.data(), target.c_str()) != 0) {
    int err = errno;
    unlink(name.data());
    return Error(sysError("rename", target, err));
  }
  // Makes the rename itself last through a crash. The new file is already in place, so the outcome
  // does not affect the result.
  if (folderFd >= 0) fsync(folderFd);
  return std::nullopt;
}

}  // namespace

// By default the process environment is read. An unset variable gives nullopt and an empty one an
// empty string, which lookup and IsSet treat as unset.
Registry::Registry()
    : env_([](const std::string& name) -> std::optional<std::string> {
        const char* v = std::getenv(name.c_str());
        if (v == nullptr) return std::nullopt;
        return std::string(v);
      }) {}

void Registry::AutomaticEnv(const std::string& prefix) {
  std::lock_guard lock(mu_);
  envPrefix_ = prefix;
  automaticEnv_ = true;
}

// An empty function switches the environment layer off, since lookup and IsSet test env_ before
// calling it.
void Registry::SetEnvLookup(EnvLookup lookup) {
  std::lock_guard lock(mu_);
  env_ = std::move(lookup);
}

std::string Registry::EnvName(const std::string& key) const {
  std::lock_guard lock(mu_);
  return envNameOf(envPrefix_, key);
}

void Registry::SetBeforeReplaceForTest(std::function<void(const std::string& tempPath)> hook) {
  std::lock_guard lock(mu_);
  beforeReplace_ = std::move(hook);
}

void Registry::SetConfigFile(std::string path) {
  std::lock_guard lock(mu_);
  file_ = std::move(path);
}

std::string Registry::ConfigFile() const {
  std::lock_guard lock(mu_);
  return file_;
}

Err Registry::ReadInConfig() {
  std::string path = ConfigFile();
  if (path.empty()) return Error("Config File Not Found: no file is in use");
  // Read before mu_ is taken, so other callers do not wait for the disk. On an error the values
  // loaded earlier stay; on success they are replaced as a whole. With nullptr for missing, an
  // absent file is an error here.
  auto values = readFile(path, nullptr);
  if (!values) return values.error();
  std::lock_guard lock(mu_);
  fileValues_ = std::move(values.value());
  return std::nullopt;
}

// Holds mu_ throughout, and the folder lock from before the file is read until it has been
// replaced. Reading outside that lock would let another process's write slip in between and be
// lost.
Err Registry::WriteConfig() {
  std::lock_guard lock(mu_);
  if (file_.empty()) return Error("Config File Not Found: no file is in use");
  std::string target = resolveLink(file_);
  FolderLock folder(folderOf(target));
  bool missing = false, malformed = false;
  auto current = readFile(target, &missing, &malformed);
  std::map<std::string, Node> merged;
  if (current) {
    merged = std::move(current.value());
  } else if (!malformed) {
    return current.error();  // a file that cannot be read is not overwritten blindly
  }                          // text that is no YAML mapping is replaced whole
  for (const auto& key : keys()) {
    auto value = lookup(key, true);
    if (!value) continue;
    auto loaded = fileValues_.find(key);
    // A key still equal to what was loaded is left as the file has it now. Say port was loaded as
    // 1 and another process has since written 2: setting just host here writes host and keeps port
    // 2. A key set in the program is written even if its value is the same, and so is one the
    // loaded file lacked, flag defaults included.
    bool changedHere = set_.contains(key) || loaded == fileValues_.end() || !sameNode(loaded->second, *value);
    if (changedHere) merged[key] = std::move(*value);
  }
  Node doc = Node::Map();
  for (auto& [k, v] : merged) doc.Add(k, v);
  sortMaps(doc);
  if (auto err = writeAtomically(target, yaml::Emit(doc), folder.fd(), beforeReplace_)) return err;
  // Done after a successful write alone, so a failed one leaves the comparison base as it was.
  // This also takes in what other processes had written.
  fileValues_ = std::move(merged);
  return std::nullopt;
}

// The single way into set_, the strongest layer. The value stays in memory until WriteConfig.
void Registry::SetNode(const std::string& key, Node value) {
  std::lock_guard lock(mu_);
  set_[ToLowerAscii(key)] = std::move(value);
}

void Registry::Set(const std::string& key, const std::string& value) { SetNode(key, Node::Str(value)); }

void Registry::Set(const std::string& key, const std::vector<std::string>& values) {
  Node n = Node::Seq();
  for (const auto& v : values) n.Push(Node::Str(v));
  SetNode(key, std::move(n));
}

void Registry::Set(const std::string& key, int64_t value) { SetNode(key, Node::Int(value)); }

void Registry::Set(const std::string& key, bool value) { SetNode(key, Node::Bool(value)); }

void Registry::BindFlag(const std::string& key, FlagBinding flag) {
  std::lock_guard lock(mu_);
  flags_[ToLowerAscii(key)] = std::move(flag);
}

// When writing, lookup skips the environment for this key and falls through to the file's value or
// the flag's default.
void Registry::KeepEnvOutOfFile(const std::string& key) {
  std::lock_guard lock(mu_);
  runOnlyEnv_.insert(ToLowerAscii(key));
}

// Needs a lower-case key and mu_ held by the caller. With port 80 in the file, 90 in the
// environment and a flag changed to 100, the result is 100; without the flag it is the string
// "90", and without the variable 80.
std::optional<Node> Registry::lookup(const std::string& key, bool forWrite) const {
  if (auto it = set_.find(key); it != set_.end()) return it->second;
  auto flag = flags_.find(key);
  // A flag that is not to be persisted drops out entirely for a write, its default included.
  if (forWrite && flag != flags_.end() && !flag->second.persist) flag = flags_.end();
  if (flag != flags_.end() && flag->second.changed && flag->second.changed()) return flagNode(flag->second, true);
  if (automaticEnv_ && env_ && !(forWrite && runOnlyEnv_.contains(key))) {
    // Environment values arrive as strings whatever the key's type, which is why GetInt, GetBool
    // and GetStringSlice also interpret text.
    if (auto v = env_(envNameOf(envPrefix_, key)); v && !v->empty()) return Node::Str(*v);
  }
  if (auto it = fileValues_.find(key); it != fileValues_.end()) return it->second;
  if (flag != flags_.end()) return flagNode(flag->second, false);
  return std::nullopt;
}

// A key known from the environment alone is not listed, as no layer here holds its name; Get still
// finds it. Needs mu_ held. The sort puts duplicates side by side, which unique requires.
std::vector<std::string> Registry::keys() const {
  std::vector<std::string> out;
  for (const auto& kv : set_) out.push_back(kv.first);
  for (const auto& kv : flags_) out.push_back(kv.first);
  for (const auto& kv : fileValues_) out.push_back(kv.first);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::optional<Node> Registry::Get(const std::string& key) const {
  std::lock_guard lock(mu_);
  return lookup(ToLowerAscii(key));
}

// Differs from Get for flag defaults: a key with nothing but a default has a value but is not set.
bool Registry::IsSet(const std::string& key) const {
  std::lock_guard lock(mu_);
  std::string k = ToLowerAscii(key);
  if (set_.contains(k) || fileValues_.contains(k)) return true;
  if (auto f = flags_.find(k); f != flags_.end() && f->second.changed && f->second.changed()) return true;
  if (automaticEnv_ && env_) {
    auto v = env_(envNameOf(envPrefix_, k));
    return v && !v->empty();
  }
  return false;
}

std::string Registry::GetString(const std::string& key) const {
  auto v = Get(key);
  return v ? scalarText(*v) : std::string();
}

std::vector<std::string> Registry::GetStringSlice(const std::string& key) const {
  auto v = Get(key);
  std::vector<std::string> out;
  if (!v) return out;
  if (v->kind == Node::Kind::Seq) {
    for (const auto& item : v->seq) out.push_back(scalarText(item));
  } else if (v->kind == Node::Kind::String) {
    // Splits at any run of white space, so "a b  c" gives three items. Scalars of other kinds give
    // an empty list.
    std::istringstream words(v->s);
    for (std::string w; words >> w;) out.push_back(w);
  }
  return out;
}

int64_t Registry::GetInt(const std::string& key) const {
  auto v = Get(key);
  if (!v) return 0;
  switch (v->kind) {
    case Node::Kind::Int:
      return v->i;
    case Node::Kind::Uint:
      return static_cast<int64_t>(v->u);
    case Node::Kind::Float:
      // Drops the fraction, so 2.9 gives 2.
      return std::isfinite(v->f) ? static_cast<int64_t>(v->f) : 0;
    case Node::Kind::Bool:
      return v->b ? 1 : 0;
    case Node::Kind::String: {
      // Parsed by the YAML rules, so text from the environment is read as the same text in the
      // file would be. Anything that is not wholly an Int, such as "42x" or "1.5", gives 0.
      auto parsed = yaml::Parse(v->s);
      if (parsed && parsed->kind == Node::Kind::Int) return parsed->i;
      return 0;
    }
    default:
      return 0;
  }
}

bool Registry::GetBool(const std::string& key) const {
  auto v = Get(key);
  if (!v) return false;
  switch (v->kind) {
    case Node::Kind::Bool:
      return v->b;
    case Node::Kind::Int:
      return v->i != 0;
    case Node::Kind::Uint:
      return v->u != 0;
    case Node::Kind::String:
      // These exact spellings count as true; other text, "yes" and "tRUE" among it, is false.
      return v->s == "1" || v->s == "t" || v->s == "T" || v->s == "true" || v->s == "True" || v->s == "TRUE";
    default:
      return false;
  }
}

std::vector<std::string> Registry::AllKeys() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& k : keys()) {
    if (lookup(k)) out.push_back(k);
  }
  return out;
}

Node Registry::AllSettings() const {
  std::lock_guard lock(mu_);
  Node doc = Node::Map();
  for (const auto& k : keys()) {
    if (auto v = lookup(k)) doc.Add(k, std::move(*v));
  }
  // The top level is already in order from keys(); this sorts the mappings nested in the values.
  sortMaps(doc);
  return doc;
}

}  // namespace support::registry
