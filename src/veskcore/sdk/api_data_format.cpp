/*
 * Lists data formats through GET /api/dataFormats with paging and sort parameters. A request from
 * GetDataFormats collects them, and Execute passes the request to GetDataFormatsExecute, which
 * reads them back with Values() for the call.
 */
#include "sdk/api_data_format.h"

namespace veskv2::sdk {
namespace {

// Has to be constexpr because kGetDataFormats, itself constexpr, is built from it. The offset and
// the size are String parameters too, not numbers.
constexpr QueryParam kGetDataFormatsQuery[] = {
    {"pageOffset", QueryKind::String},
    {"pageToken", QueryKind::String},
    {"pageSize", QueryKind::String},
    {"sort", QueryKind::String},
};
constexpr Operation kGetDataFormats{.service = "DataFormatApiService",
                                    .name = "GetDataFormats",
                                    .method = "GET",
                                    .path = "/api/dataFormats",
                                    .query = kGetDataFormatsQuery,
                                    .accepts = kAcceptV3};

}  // namespace

ApiGetDataFormatsRequest::ApiGetDataFormatsRequest(std::shared_ptr<const Context> ctx,
                                                   const DataFormatApiService* service)
    : RequestBuilder(std::move(ctx), service, kGetDataFormats, {}) {}
ApiResult<sdk::DataFormatPagedList> ApiGetDataFormatsRequest::Execute() const {
  return RunOn(ApiService, &DataFormatApiService::GetDataFormatsExecute, *this);
}
ApiGetDataFormatsRequest DataFormatApiService::GetDataFormats(std::shared_ptr<const Context> ctx) const {
  return ApiGetDataFormatsRequest(std::move(ctx), this);
}
ApiResult<sdk::DataFormatPagedList> DataFormatApiService::GetDataFormatsExecute(
    const ApiGetDataFormatsRequest& r) const {
  // ctx.get() only lends the context for the call; r keeps its own shared_ptr, so the context
  // stays alive until ExecuteFor returns.
  return ExecuteFor<sdk::DataFormatPagedList>(*client, kGetDataFormats, r.ctx.get(), r.Values());
}

}  // namespace veskv2::sdk
