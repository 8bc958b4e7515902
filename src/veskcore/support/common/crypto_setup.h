#pragma once
// OpenSSL's default library context and the algorithms that the object-store
// requests use (SHA-256 and its HMAC for signatures, MD5), set up on the
// calling thread before worker threads use them: their first use sets up
// state that every thread shares, which threads that set it up at the same
// moment, one of them without memory, can leave broken. Nothing is set up at
// program start.
#include "support/common/error.h"

namespace support {

// Sets them up once per process (again at the next call after a failure);
// fails when that cannot be done (for lack of memory).
Err SetUpCrypto();

}  // namespace support
