/*
 * Defines the batch and job records and builds the requests that start a copy or a move. An item
 * is made from a data id, the items are gathered in a list, and the list goes into a batch. The
 * builders fill the required fields through the setters.
 */
#include "sdk/model_batch.h"

namespace veskv2::sdk {

VESK_DEFINE_RECORD(Job)
VESK_DEFINE_RECORD(CreateProjectDataCopyBatchItem)
VESK_DEFINE_RECORD(CreateProjectDataMoveBatchItem)
VESK_DEFINE_RECORD(CreateProjectDataCopyBatch)
VESK_DEFINE_RECORD(CreateProjectDataMoveBatch)
VESK_DEFINE_RECORD(ProjectDataCopyBatch)
VESK_DEFINE_RECORD(ProjectDataMoveBatch)

CreateProjectDataCopyBatchItem NewCreateProjectDataCopyBatchItem(std::string dataId) {
  CreateProjectDataCopyBatchItem i;
  i.SetDataId(std::move(dataId));
  return i;
}

CreateProjectDataMoveBatchItem NewCreateProjectDataMoveBatchItem(std::string dataId) {
  CreateProjectDataMoveBatchItem i;
  i.SetDataId(std::move(dataId));
  return i;
}

// DestinationFolderId is optional and not a parameter, so it stays unset here; a caller that wants
// a destination folder sets it on the returned batch.
CreateProjectDataCopyBatch NewCreateProjectDataCopyBatch(List<CreateProjectDataCopyBatchItem> items, bool copyUserTags,
                                                         bool copyTechnicalTags, bool copyInstrumentInfo,
                                                         std::string actionOnExist) {
  CreateProjectDataCopyBatch b;
  b.SetItems(std::move(items));
  b.SetCopyUserTags(copyUserTags);
  b.SetCopyTechnicalTags(copyTechnicalTags);
  b.SetCopyInstrumentInfo(copyInstrumentInfo);
  b.SetActionOnExist(std::move(actionOnExist));
  return b;
}

// A move has no copy switches or action on an existing item, so the items are its only required
// content. DestinationFolderId is again left to the caller.
CreateProjectDataMoveBatch NewCreateProjectDataMoveBatch(List<CreateProjectDataMoveBatchItem> items) {
  CreateProjectDataMoveBatch b;
  b.SetItems(std::move(items));
  return b;
}

}  // namespace veskv2::sdk
