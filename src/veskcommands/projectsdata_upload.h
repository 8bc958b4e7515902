#pragma once
// The parts of projectdata upload that stand on their own: the walk that
// lists a local folder's files, and the completion of a folder upload session
// with its wait for the service's sync.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sdk/model_transfer.h"
#include "support/common/error.h"
#include "veskcommands/projectsdata.h"

namespace veskv2::cmd::vesk {

// Worker threads of one folder upload at most; a larger --num-workers is used as this.
inline constexpr int maxUploadWorkers = 64;

// The failed completion requests of one folder upload that are retried before the last failure is reported.
inline constexpr int maxCompletionRetries = 10;

// A path below the uploaded folder that the walk could not read, left out with everything below it.
struct LeftOutPath {
  std::string path;
  std::string reason;  // the system's text for the failure ("Permission denied", "File name too long")
};

struct FolderFiles {
  std::vector<std::string> files;
  std::vector<LeftOutPath> leftOut;  // in the walk's order
};

// Every entry below directoryPath that is not a folder, depth-first, the names of each folder in byte order.
// Symbolic links are not followed but listed (a linked directoryPath is the only entry). A folder that cannot be
// listed and an entry whose path would reach PATH_MAX are left out and named in leftOut; when directoryPath
// itself cannot be read the walk fails.
support::Result<FolderFiles> enumerateFilesInDirectory(const std::string& directoryPath);

// One completion request of the session.
using CompleteSession = std::function<support::Result<sdk::FolderUploadSession>()>;

// Completes a folder upload of numFiles files: while the status is "CLOSED" the request is repeated every second
// until it is "COMPLETED". A failed request is repeated a second later, at most maxCompletionRetries times in all,
// then its error is returned. Prints the "Uploaded N files. Session status: S." lines; a final status other
// than "COMPLETED" is an error naming it. An empty sleep waits for real.
support::Err completeFolderUpload(int64_t numFiles, const CompleteSession& complete, const PollSleeper& sleep);

}  // namespace veskv2::cmd::vesk
