#pragma once
// The sandbox's side of an S3 server: the objects behind the fake store's
// items, read, listed and written with our own S3 client, and presigned GET
// URLs for servers that accept them.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/common/error.h"
#include "support/s3/client.h"

namespace sandbox {

struct S3Object {
  std::string key;
  uint64_t size = 0;
};

// A GET URL of the object at canonicalUri (its percent-encoded path) on
// scheme://host, signed in its query at amzDate (YYYYMMDDTHHMMSSZ) and valid
// for ttl (at most seven days).
std::string PresignGet(const support::s3::Credentials& creds, const std::string& region, const std::string& scheme,
                       const std::string& host, const std::string& canonicalUri, std::chrono::seconds ttl,
                       const std::string& amzDate);

class S3Link {
 public:
  // The server is reached at AWS_ENDPOINT_URL_S3 (path style), as veskv2
  // reaches it. Without prefixQueries listings read the whole bucket and keep
  // the prefix here: moto checks the signature of a query value with a "/"
  // in it against the value decoded, and refuses it.
  static support::Result<std::unique_ptr<S3Link>> Open(const support::s3::Credentials& creds, const std::string& region,
                                                       const std::string& bucket, bool prefixQueries);

  // A presigned GET URL of key, valid for ttl.
  std::string PresignedGet(const std::string& key, std::chrono::seconds ttl) const;
  // The objects under prefix, in key order; fails beyond limit objects read.
  support::Result<std::vector<S3Object>> List(const std::string& prefix, size_t limit) const;
  // The object's size, or an error when there is none.
  support::Result<uint64_t> Size(const std::string& key) const;
  support::Err Put(const std::string& key, const std::string& bytes) const;
  // Reads bytes first..last (inclusive) in ranged GETs of at most block bytes,
  // handing each to sink; a false return of sink stops the read.
  support::Err ReadRange(const std::string& key, uint64_t first, uint64_t last, size_t block,
                         const std::function<bool(const std::string&)>& sink) const;

 private:
  std::shared_ptr<const support::s3::Bucket> bucket_;
  bool prefixQueries_ = true;
};

}  // namespace sandbox
