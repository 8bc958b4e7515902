/*
 * Talks to one bucket of an S3 server over the session that Open sets up, and builds signed URLs
 * for it. Size, Put, List and ReadRange each send their requests through bucket_ and return the
 * first error they meet. PresignedGet sends nothing: it takes credentials, region and endpoint
 * from the bucket's session and leaves the signing to PresignGet. After Open no method changes the
 * link.
 */
#include "s3_link.h"

#include <tinyxml2.h>

#include <algorithm>

#include "support/s3/sigv4.h"

namespace sandbox {

using support::Error;
namespace s3 = support::s3;

// A link is made only once both session and bucket are open, so the other methods use bucket_
// without checking it.
support::Result<std::unique_ptr<S3Link>> S3Link::Open(const s3::Credentials& creds, const std::string& region,
                                                      const std::string& bucket, bool prefixQueries) {
  s3::SessionOptions opts;
  opts.credentials = creds;
  opts.region = region;
  auto session = s3::NewSession(opts);
  if (!session) return session.error();
  auto opened = s3::Bucket::Open(*session, bucket);
  if (!opened) return opened.error();
  auto link = std::unique_ptr<S3Link>(new S3Link());
  link->bucket_ = *opened;
  link->prefixQueries_ = prefixQueries;
  return link;
}

// canonicalUri goes unchanged into both the signature and the URL, so it must arrive already
// encoded.
std::string PresignGet(const s3::Credentials& creds, const std::string& region, const std::string& scheme,
                       const std::string& host, const std::string& canonicalUri, std::chrono::seconds ttl,
                       const std::string& amzDate) {
  s3::SignInput in;
  in.method = "GET";
  in.canonicalUri = canonicalUri;
  in.amzDate = amzDate;
  in.region = region;
  in.payloadHash = "UNSIGNED-PAYLOAD";
  in.headers = {{"host", host}};
  // SigV4 allows 1 to 604800 seconds: a ttl of 0 becomes 1, ten days (864000) become 604800.
  long long seconds = std::clamp<long long>(ttl.count(), 1, 7 * 24 * 3600);
  in.query = {{"X-Amz-Algorithm", "AWS4-HMAC-SHA256"},
              {"X-Amz-Credential", creds.accessKeyId + "/" + amzDate.substr(0, 8) + "/" + region + "/s3/aws4_request"},
              {"X-Amz-Date", amzDate},
              {"X-Amz-Expires", std::to_string(seconds)},
              {"X-Amz-SignedHeaders", "host"}};
  // The token has to be in the query before signing, as the signature covers it; the signature
  // itself is appended last and unsigned.
  if (!creds.sessionToken.empty()) in.query.emplace_back("X-Amz-Security-Token", creds.sessionToken);
  // The header form signs the same canonical request: its signature is the one of the query.
  std::string authorization = s3::Authorization(in, creds);
  // 10 is the length of "Signature="; the signature is the last part of the header's value.
  std::string signature = authorization.substr(authorization.rfind("Signature=") + 10);
  return scheme + "://" + host + canonicalUri + "?" + s3::CanonicalQuery(in.query) + "&X-Amz-Signature=" + signature;
}

std::string S3Link::PresignedGet(const std::string& key, std::chrono::seconds ttl) const {
  const s3::Session& session = bucket_->session();
  std::string path = "/";
  path += s3::UriEncode(bucket_->name(), true);
  path += "/";
  path += s3::UriEncode(key, false);
  return PresignGet(session.credentials(), session.region(), session.endpoint().scheme, session.endpoint().host, path,
                    ttl, s3::AmzDateNow());
}

namespace {

// A missing element and an empty one both give "".
std::string childText(const tinyxml2::XMLElement* parent, const char* name) {
  const tinyxml2::XMLElement* e = parent->FirstChildElement(name);
  return e != nullptr && e->GetText() != nullptr ? e->GetText() : "";
}

}  // namespace

// Follows the continuation tokens page by page; an error on a later page drops what was gathered
// before.
support::Result<std::vector<S3Object>> S3Link::List(const std::string& prefix, size_t limit) const {
  std::vector<S3Object> objects;
  size_t seen = 0;
  std::string token;
  for (;;) {
    s3::Bucket::Call call{"ListObjectsV2", "GET", "", {{"list-type", "2"}}, {}};
    if (prefixQueries_) call.query.emplace_back("prefix", prefix);
    if (!token.empty()) call.query.emplace_back("continuation-token", token);
    auto reply = bucket_->Send(call);
    if (!reply) return reply.error();
    tinyxml2::XMLDocument doc;
    const tinyxml2::XMLElement* root = nullptr;
    if (doc.Parse(reply->body.data(), reply->body.size()) != tinyxml2::XML_SUCCESS ||
        (root = doc.FirstChildElement("ListBucketResult")) == nullptr) {
      return Error("ListObjectsV2: the reply is not a listing");
    }
    for (auto* c = root->FirstChildElement("Contents"); c != nullptr; c = c->NextSiblingElement("Contents")) {
      // Counted before the prefix is compared, so objects of other prefixes use up the limit too.
      // With a limit of 2, the third object read fails the call.
      if (++seen > limit) return Error("ListObjectsV2: more than " + std::to_string(limit) + " objects");
      std::string key = childText(c, "Key");
      if (key.compare(0, prefix.size(), prefix) != 0) continue;
      // Stays 0 when Size is missing or is no number.
      uint64_t size = 0;
      if (auto* s = c->FirstChildElement("Size")) s->QueryUnsigned64Text(&size);
      objects.push_back({std::move(key), size});
    }
    token = childText(root, "NextContinuationToken");
    // Both are needed to go on: without a token the next request would fetch the first page again.
    if (childText(root, "IsTruncated") != "true" || token.empty()) break;
  }
  return objects;
}

support::Result<uint64_t> S3Link::Size(const std::string& key) const {
  // A HEAD of the one key: its length is the object's size.
  auto reply = bucket_->Send(s3::Bucket::Call{"HeadObject", "HEAD", key, {}, {}});
  if (!reply) {
    // Only a 404 means that the object is missing; other failures keep their own error.
    const auto* refused = reply.error().As<s3::ServiceError>();
    if (refused != nullptr && refused->status == 404) return Error("no object " + key);
    return reply.error();
  }
  if (!reply->contentLength) return Error("HeadObject " + key + ": no length");
  return *reply->contentLength;
}

// Close reports the final outcome, so its result is returned rather than dropped.
support::Err S3Link::Put(const std::string& key, const std::string& bytes) const {
  auto writer = bucket_->NewWriter(key, {});
  if (!writer) return writer.error();
  if (auto err = (*writer)->Write(bytes.data(), bytes.size())) return err;
  return (*writer)->Close();
}

support::Err S3Link::ReadRange(const std::string& key, uint64_t first, uint64_t last, size_t block,
                               const std::function<bool(const std::string&)>& sink) const {
  // With first 0, last 9 and block 4 this asks for 0-3, 4-7 and 8-9. block must be at least 1;
  // first beyond last sends nothing and succeeds.
  for (uint64_t at = first; at <= last;) {
    uint64_t end = std::min<uint64_t>(last, at + block - 1);
    auto reply = bucket_->Send(
        {"GetObject", "GET", key, {}, {{"Range", "bytes=" + std::to_string(at) + "-" + std::to_string(end)}}});
    if (!reply) return reply.error();
    // Checked before sink sees the block, so a short body, or a longer one from a server that
    // ignored Range, is not passed on.
    if (reply->body.size() != end - at + 1) {
      return Error("GetObject " + key + ": " + std::to_string(reply->body.size()) + " bytes instead of " +
                   std::to_string(end - at + 1));
    }
    if (!sink(reply->body)) return Error("GetObject " + key + ": the reader went away");
    at = end + 1;
  }
  return std::nullopt;
}

}  // namespace sandbox
