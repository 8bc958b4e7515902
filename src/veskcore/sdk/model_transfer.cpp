/*
 * Expands the shared record definition macro once for each record that the header declares, and
 * builds the two creation requests that start from a name. Both builders fill a local record
 * through its setters and return it by value.
 */
#include "sdk/model_transfer.h"

namespace veskv2::sdk {

VESK_DEFINE_RECORD(CreateTemporaryCredentials)
VESK_DEFINE_RECORD(AwsTempCredentials)
VESK_DEFINE_RECORD(RcloneTempCredentials)
VESK_DEFINE_RECORD(TempCredentials)
VESK_DEFINE_RECORD(CreateFileAndTemporaryCredentials)
VESK_DEFINE_RECORD(ProjectDataAndTemporaryCredentials)
VESK_DEFINE_RECORD(CreateFolderAndTemporaryCredentials)
VESK_DEFINE_RECORD(FolderUploadSession)
VESK_DEFINE_RECORD(ProjectFolderAndUploadSession)
VESK_DEFINE_RECORD(CompleteFolderUploadSession)
VESK_DEFINE_RECORD(Download)
VESK_DEFINE_RECORD(DataIdOrPathList)
VESK_DEFINE_RECORD(DataUrlWithPath)
VESK_DEFINE_RECORD(DataUrlWithPathList)

CreateFileAndTemporaryCredentials NewCreateFileAndTemporaryCredentials(std::string name) {
  CreateFileAndTemporaryCredentials c;
  c.SetName(std::move(name));
  return c;
}

CreateFolderAndTemporaryCredentials NewCreateFolderAndTemporaryCredentials(std::string name) {
  CreateFolderAndTemporaryCredentials c;
  c.SetName(std::move(name));
  // An explicit false makes this field set, whereas the folder, path and credentials fields stay
  // as default construction leaves them.
  c.SetNonIndexed(false);
  return c;
}

}  // namespace veskv2::sdk
