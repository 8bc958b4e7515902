#pragma once
// libfuse3, loaded at the first mount rather than linked: a run that never
// mounts maps neither it nor what it depends on. For fusekit's own sources
// only; keep this header out of other headers.
// 3.12: the multi-threaded loop takes its number of threads from a configuration.
#define FUSE_USE_VERSION 312
#include <fuse3/fuse_lowlevel.h>

#include <string>

#include "support/fusekit/fusekit.h"

namespace support::fusekit::lib {

// The entry points the adapter uses.
struct Api {
  fuse_session* (*sessionNew)(fuse_args* args, const fuse_lowlevel_ops* op, size_t opSize, void* userdata);
  int (*sessionMount)(fuse_session* se, const char* mountpoint);
  void (*sessionUnmount)(fuse_session* se);
  void (*sessionDestroy)(fuse_session* se);
  fuse_loop_config* (*loopConfigCreate)();
  void (*loopConfigDestroy)(fuse_loop_config* config);
  void (*loopConfigSetMaxThreads)(fuse_loop_config* config, unsigned int value);
  int (*sessionLoopMt)(fuse_session* se, fuse_loop_config* config);
  int (*sessionExited)(fuse_session* se);  // nullptr: serving is not watched for its end
  int (*setSignalHandlers)(fuse_session* se);
  void (*removeSignalHandlers)(fuse_session* se);
  void (*optFreeArgs)(fuse_args* args);
  void* (*reqUserdata)(fuse_req_t req);
  void (*reqInterruptFunc)(fuse_req_t req, fuse_interrupt_func_t func, void* data);
  const fuse_ctx* (*reqCtx)(fuse_req_t req);  // may stay unset (stand-ins): no caller known
  int (*replyErr)(fuse_req_t req, int err);
  void (*replyNone)(fuse_req_t req);
  int (*replyEntry)(fuse_req_t req, const fuse_entry_param* e);
  int (*replyCreate)(fuse_req_t req, const fuse_entry_param* e, const fuse_file_info* fi);
  int (*replyAttr)(fuse_req_t req, const struct stat* attr, double attrTimeout);
  int (*replyReadlink)(fuse_req_t req, const char* link);
  int (*replyOpen)(fuse_req_t req, const fuse_file_info* fi);
  int (*replyWrite)(fuse_req_t req, size_t count);
  int (*replyBuf)(fuse_req_t req, const char* buf, size_t size);
  int (*replyStatfs)(fuse_req_t req, const struct statvfs* stbuf);
  int (*replyXattr)(fuse_req_t req, size_t count);
  int (*replyLock)(fuse_req_t req, const struct flock* lock);
  int (*replyLseek)(fuse_req_t req, off_t off);
  size_t (*addDirentry)(fuse_req_t req, char* buf, size_t bufsize, const char* name, const struct stat* stbuf,
                        off_t off);
};

// The library from file (empty: the standard libfuse3.so.3), loaded once per
// file and kept until the process ends; nullptr when it cannot be loaded, with
// the reason in *why ("libfuse3 could not be loaded: ...").
const Api* Load(const std::string& file, std::string* why);

// Serve (fusekit.h) over the entry points of api: the loaded library's, or
// stand-ins that drive the callbacks without a kernel (tests).
Err ServeWith(const Api& api, const std::string& mountPoint, const MountOptions& options, Operations& ops);

}  // namespace support::fusekit::lib
