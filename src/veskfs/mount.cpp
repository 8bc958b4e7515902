#include "veskfs/mount.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "support/term/term.h"
#include "veskfs/node.h"

namespace veskv2::fuse::veskfs {
namespace {

// Each deletion holds its request thread for 3 s (and a read or a write may
// wait on the network): enough threads that many such requests at once leave
// the others served at once.
constexpr unsigned servingThreads = 128;

}  // namespace

void Run(const std::string& mountDir, const std::string& fsName, const std::string& projectId, bool allowOther,
         ClientSource client, const RunReport& report) {
  const char* debug = std::getenv("VESK_DEBUG");
  fk::MountOptions options;
  options.fsName = fsName;
  options.debug = debug != nullptr && std::strcmp(debug, "2") == 0;
  options.allowOther = allowOther;
  options.maxThreads = servingThreads;
  options.onMounted = report.mounted;
  Cache cache(std::move(client), projectId, allowOther ? sharedMode : privateMode, fk::RootIno);
  VeskRoot root(cache);
  if (support::Err err = fk::Serve(mountDir, options, root)) {
    const std::string line = "Mount failed: " + err->Text();
    if (report.refused) {
      report.refused(line);
    } else {
      support::term::LogPrintf("%s\n", line.c_str());
    }
    std::exit(1);
  }
  // Serving ended (an unmount, a signal) before the kernel released every open file.
  root.ReleaseOpenFiles();
}

}  // namespace veskv2::fuse::veskfs
