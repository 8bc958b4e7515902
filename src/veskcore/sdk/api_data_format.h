/*
 * Gives callers a request for a paged list of data formats, filled in step by step and then run
 * with Execute.
 */
#pragma once
// DataFormatApiService: data formats.
#include <memory>
#include <string>
#include <vector>

#include "sdk/model_dataformat.h"
#include "sdk/operation.h"

namespace veskv2::sdk {

class DataFormatApiService;

// The setter bases take the request type itself as their template argument, which lets a paging or
// sort call hand back an ApiGetDataFormatsRequest, so that a chain of calls can end in Execute.
class ApiGetDataFormatsRequest : public RequestBuilder<ApiGetDataFormatsRequest, DataFormatApiService>,
                                 public PageSetters<ApiGetDataFormatsRequest>,
                                 public SortSetter<ApiGetDataFormatsRequest> {
 public:
  ApiGetDataFormatsRequest(std::shared_ptr<const Context> ctx, const DataFormatApiService* service);
  ApiGetDataFormatsRequest() : ApiGetDataFormatsRequest(nullptr, nullptr) {}
  ApiResult<sdk::DataFormatPagedList> Execute() const;
};

class DataFormatApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
  ApiGetDataFormatsRequest GetDataFormats(std::shared_ptr<const Context> ctx = nullptr) const;
  ApiResult<sdk::DataFormatPagedList> GetDataFormatsExecute(const ApiGetDataFormatsRequest& r) const;
};

}  // namespace veskv2::sdk
