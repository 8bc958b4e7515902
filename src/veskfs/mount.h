#pragma once
// The mount driver: mounts one project's data and serves it until unmounted.
#include <functional>
#include <string>

#include "veskfs/cache.h"

namespace veskv2::fuse::veskfs {

// What the caller of Run hears of the mount; either may be left empty.
struct RunReport {
  // The mount is in place; serving follows, unless this answers false (nobody
  // waits for the mount any more), which undoes it at once.
  std::function<bool()> mounted;
  std::function<void(const std::string&)> refused;  // "Mount failed: <error>", before the process ends
};

// Mounts the project's data at mountDir under the file-system name fsName
// (the host's mount table shows it) and serves it, through the REST client
// that client gives, until it is unmounted; the new files still open then are
// released as their close would release them. A refused mount ends the
// process with status 1, its line given to report.refused, or without one
// written by the standard logger.
void Run(const std::string& mountDir, const std::string& fsName, const std::string& projectId, bool allowOther,
         ClientSource client, const RunReport& report = {});

}  // namespace veskv2::fuse::veskfs
