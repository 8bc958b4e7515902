/*
 * Expands the definition macro once for each activation-code record that the header declares.
 */
#include "sdk/model_activation.h"

namespace veskv2::sdk {

VESK_DEFINE_RECORD(ActivationCodeDetailUsage)
VESK_DEFINE_RECORD(ActivationCodeDetail)

}  // namespace veskv2::sdk
