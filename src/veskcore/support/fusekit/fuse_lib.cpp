/*
 * Binds libfuse3's entry points at run time and hands them out as a table of function pointers.
 * Load looks the file name up in a process-wide map under a mutex; for a new name, load opens the
 * library and fills an Api, all or nothing. The outcome stays in the map, a failure too, so a
 * later call for that name gets the same table or the same reason without another attempt.
 */
#include "support/fusekit/fuse_lib.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>

#include "support/common/dl_symbol.h"

namespace support::fusekit::lib {
namespace {

struct Loaded {
  Api api{};
  bool ok = false;
  std::string why;
};

template <class F>
bool resolve(void* lib, const char* name, F& fn, std::string& why) {
  return support::ResolveSymbol(lib, name, fn, "libfuse3", why);
}

std::unique_ptr<Loaded> load(const std::string& file) {
  auto out = std::make_unique<Loaded>();
  // RTLD_NOW makes unresolvable functions fail here rather than at a later call; RTLD_LOCAL keeps
  // the library's symbols out of the global scope.
  void* lib = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char* err = ::dlerror();
    out->why = "libfuse3 could not be loaded: " + (err != nullptr ? std::string(err) : file);
    return out;
  }
  Api& a = out->api;
  std::string& why = out->why;
  // The chain stops at the first symbol that fails, leaving the later fields null.
  bool ok =
      resolve(lib, "fuse_session_new", a.sessionNew, why) && resolve(lib, "fuse_session_mount", a.sessionMount, why) &&
      resolve(lib, "fuse_session_unmount", a.sessionUnmount, why) &&
      resolve(lib, "fuse_session_destroy", a.sessionDestroy, why) &&
      // The multi-threaded loop and its configuration, exported since libfuse 3.12.
      resolve(lib, "fuse_loop_cfg_create", a.loopConfigCreate, why) &&
      resolve(lib, "fuse_loop_cfg_destroy", a.loopConfigDestroy, why) &&
      resolve(lib, "fuse_loop_cfg_set_max_threads", a.loopConfigSetMaxThreads, why) &&
      resolve(lib, "fuse_session_loop_mt_312", a.sessionLoopMt, why) &&
      resolve(lib, "fuse_session_exited", a.sessionExited, why) &&
      resolve(lib, "fuse_set_signal_handlers", a.setSignalHandlers, why) &&
      resolve(lib, "fuse_remove_signal_handlers", a.removeSignalHandlers, why) &&
      resolve(lib, "fuse_opt_free_args", a.optFreeArgs, why) && resolve(lib, "fuse_req_userdata", a.reqUserdata, why) &&
      resolve(lib, "fuse_req_interrupt_func", a.reqInterruptFunc, why) && resolve(lib, "fuse_req_ctx", a.reqCtx, why) &&
      resolve(lib, "fuse_reply_err", a.replyErr, why) && resolve(lib, "fuse_reply_none", a.replyNone, why) &&
      resolve(lib, "fuse_reply_entry", a.replyEntry, why) && resolve(lib, "fuse_reply_create", a.replyCreate, why) &&
      resolve(lib, "fuse_reply_attr", a.replyAttr, why) && resolve(lib, "fuse_reply_readlink", a.replyReadlink, why) &&
      resolve(lib, "fuse_reply_open", a.replyOpen, why) && resolve(lib, "fuse_reply_write", a.replyWrite, why) &&
      resolve(lib, "fuse_reply_buf", a.replyBuf, why) && resolve(lib, "fuse_reply_statfs", a.replyStatfs, why) &&
      resolve(lib, "fuse_reply_xattr", a.replyXattr, why) && resolve(lib, "fuse_reply_lock", a.replyLock, why) &&
      resolve(lib, "fuse_reply_lseek", a.replyLseek, why) && resolve(lib, "fuse_add_direntry", a.addDirentry, why);
  // Pointers resolved so far dangle once the library is closed; ok stays false, so Load never
  // returns this Api.
  if (!ok) {
    ::dlclose(lib);
    return out;
  }
  out->ok = true;
  return out;
}

}  // namespace

const Api* Load(const std::string& file, std::string* why) {
  static std::mutex mu;
  static std::map<std::string, std::unique_ptr<Loaded>> loaded;
  // The key is the text: an empty file and "libfuse3.so.3" share one entry, while two paths to one
  // library get two.
  const std::string name = file.empty() ? "libfuse3.so.3" : file;
  std::lock_guard<std::mutex> lock(mu);
  auto& slot = loaded[name];
  // Loading under the lock makes concurrent first callers wait for a single attempt.
  if (!slot) slot = load(name);
  if (!slot->ok) {
    if (why != nullptr) *why = slot->why;
    return nullptr;
  }
  // The Api sits on the heap behind the unique_ptr, so its address holds while the map grows.
  return &slot->api;
}

}  // namespace support::fusekit::lib
