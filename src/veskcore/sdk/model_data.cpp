/*
 * Defines the field descriptors of the data records and a maker for creation requests.
 */
#include "sdk/model_data.h"

namespace veskv2::sdk {

VESK_DEFINE_RECORD(DataTag)
VESK_DEFINE_RECORD(DataDetails)
VESK_DEFINE_RECORD(FolderDetails)
VESK_DEFINE_RECORD(Data)
VESK_DEFINE_RECORD(ProjectData)
VESK_DEFINE_RECORD(ProjectDataPagedList)
VESK_DEFINE_RECORD(DataPagedList)
VESK_DEFINE_RECORD(CreateData)

CreateData NewCreateData(std::string name, std::string dataType) {
  // The nullable folder and format fields stay unset, so the JSON omits them.
  CreateData d;
  d.SetName(std::move(name));
  d.SetDataType(std::move(dataType));
  return d;
}

}  // namespace veskv2::sdk
