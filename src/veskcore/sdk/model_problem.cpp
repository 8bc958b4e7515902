/*
 * Holds the definition of the error body record.
 */
#include "sdk/model_problem.h"

namespace veskv2::sdk {

VESK_DEFINE_RECORD(Problem)

}  // namespace veskv2::sdk
