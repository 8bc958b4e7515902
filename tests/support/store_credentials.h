#pragma once
// The credentials of the test S3 server's bucket as the service hands them to
// an upload (StorageCredentials), for tests that open the bucket themselves.
#include <string>

#include "support/s3_server.h"
#include "transfer/upload.h"

namespace testsupport {

inline veskv2::transfer::upload::StorageCredentials StoreCredentials(const S3Server& server,
                                                                     const std::string& location = "") {
  veskv2::transfer::upload::StorageCredentials c;
  c.AccessKey = server.accessKey();
  c.SecretKey = server.secretKey();
  c.SessionToken = server.sessionToken();
  c.BucketName = server.bucket();
  c.Region = server.region();
  c.UploadLocation = location;
  return c;
}

}  // namespace testsupport
