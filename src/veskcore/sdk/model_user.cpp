/*
 * Expands the shared definition macro for each record the header declares.
 */
#include "sdk/model_user.h"

namespace veskv2::sdk {

VESK_DEFINE_RECORD(User)
VESK_DEFINE_RECORD(UserIdentifier)
VESK_DEFINE_RECORD(TenantIdentifier)
VESK_DEFINE_RECORD(Config)
VESK_DEFINE_RECORD(Token)

}  // namespace veskv2::sdk
