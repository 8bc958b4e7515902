#include "support/s3/sigv4.h"

#include <gtest/gtest.h>

namespace support::s3 {
namespace {

const std::string emptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

struct Vector {
  const char* name;
  SignInput in;
  Credentials creds;
  const char* authorization;
};

// The published example requests of the Signature Version 4 documentation.
std::vector<Vector> vectors() {
  Credentials s3{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", ""};
  const std::string date = "20130524T000000Z";
  return {
      {"GetObjectWithRange",
       {"GET",
        "/test.txt",
        {},
        {{"Host", "examplebucket.s3.amazonaws.com"},
         {"Range", "bytes=0-9"},
         {"x-amz-content-sha256", emptyHash},
         {"x-amz-date", date}},
        emptyHash,
        date,
        "us-east-1",
        "s3"},
       s3,
       "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
       "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, "
       "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"},
      {"PutObjectWithEncodedKey",
       {"PUT",
        std::string("/").append(UriEncode("test$file.text", false)),
        {},
        {{"Host", "examplebucket.s3.amazonaws.com"},
         {"Date", "Fri, 24 May 2013 00:00:00 GMT"},
         {"x-amz-content-sha256", "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072"},
         {"x-amz-date", date},
         {"x-amz-storage-class", "REDUCED_REDUNDANCY"}},
        "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072",
        date,
        "us-east-1",
        "s3"},
       s3,
       "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
       "SignedHeaders=date;host;x-amz-content-sha256;x-amz-date;x-amz-storage-class, "
       "Signature=98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd"},
      {"GetBucketLifecycle",
       {"GET",
        "/",
        {{"lifecycle", ""}},
        {{"Host", "examplebucket.s3.amazonaws.com"}, {"x-amz-content-sha256", emptyHash}, {"x-amz-date", date}},
        emptyHash,
        date,
        "us-east-1",
        "s3"},
       s3,
       "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
       "SignedHeaders=host;x-amz-content-sha256;x-amz-date, "
       "Signature=fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"},
      {"ListObjectsQueryOrder",
       {"GET",
        "/",
        {{"prefix", "J"}, {"max-keys", "2"}},
        {{"Host", "examplebucket.s3.amazonaws.com"}, {"x-amz-content-sha256", emptyHash}, {"x-amz-date", date}},
        emptyHash,
        date,
        "us-east-1",
        "s3"},
       s3,
       "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
       "SignedHeaders=host;x-amz-content-sha256;x-amz-date, "
       "Signature=34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
      {"IamListUsers",
       {"GET",
        "/",
        {{"Version", "2010-05-08"}, {"Action", "ListUsers"}},
        {{"Host", "iam.amazonaws.com"},
         {"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"},
         {"X-Amz-Date", "20150830T123600Z"}},
        emptyHash,
        "20150830T123600Z",
        "us-east-1",
        "iam"},
       {"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", ""},
       "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/us-east-1/iam/aws4_request, "
       "SignedHeaders=content-type;host;x-amz-date, "
       "Signature=5d672d79c15b13162d9279b0855cfba6789a8edb4c82c400e06b5924a6f2b5d7"},
  };
}

TEST(SigV4, PublishedExamples) {
  for (const auto& v : vectors()) {
    EXPECT_EQ(Authorization(v.in, v.creds), v.authorization) << v.name;
  }
}

TEST(SigV4, SigningKeyOfPublishedExample) {
  std::string k = SigningKey("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", "20150830", "us-east-1", "iam");
  EXPECT_EQ(Hex(reinterpret_cast<const unsigned char*>(k.data()), k.size()),
            "c4afb1cc5771d871763a393e44b703571b55cc28424d1a5e86da6ed3c154a4b9");
}

TEST(SigV4, CanonicalRequestOfPublishedExample) {
  SignInput in = vectors()[0].in;
  EXPECT_EQ(CanonicalRequest(in),
            "GET\n/test.txt\n\nhost:examplebucket.s3.amazonaws.com\nrange:bytes=0-9\n"
            "x-amz-content-sha256:" +
                emptyHash +
                "\nx-amz-date:20130524T000000Z\n\n"
                "host;range;x-amz-content-sha256;x-amz-date\n" +
                emptyHash);
}

TEST(SigV4, HeaderValuesTrimmedAndCollapsed) {
  SignInput in{
      "GET",       "/", {}, {{"X-Amz-Meta-A", "  two   words  "}, {"host", "h"}}, emptyHash, "20130524T000000Z",
      "us-east-1", "s3"};
  std::string signedHeaders;
  std::string c = CanonicalRequest(in, &signedHeaders);
  EXPECT_NE(c.find("\nx-amz-meta-a:two words\n"), std::string::npos) << c;
  EXPECT_EQ(signedHeaders, "host;x-amz-meta-a");
}

TEST(SigV4, UriEncodingOfUnusualKeys) {
  struct Case {
    const char* in;
    bool slash;
    const char* out;
  } cases[] = {
      {"plain/Key-1.txt_~", false, "plain/Key-1.txt_~"},
      {"a b+c=d&e", false, "a%20b%2Bc%3Dd%26e"},
      {"dir/../x/./y", false, "dir/../x/./y"},
      {"a/b", true, "a%2Fb"},
      {"100%*?#", false, "100%25%2A%3F%23"},
      {"\xC3\xA9t\xC3\xA9", false, "%C3%A9t%C3%A9"},
      {"//lead", false, "//lead"},
      {"", false, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UriEncode(c.in, c.slash), c.out) << c.in;
}

TEST(SigV4, CanonicalQueryEncodesAndSorts) {
  struct Case {
    NameValues q;
    const char* out;
  } cases[] = {
      {{}, ""},
      {{{"uploads", ""}}, "uploads="},
      {{{"uploadId", "a/b+c=="}, {"partNumber", "10"}}, "partNumber=10&uploadId=a%2Fb%2Bc%3D%3D"},
      {{{"b", "2"}, {"a", "x y"}, {"B", "1"}}, "B=1&a=x%20y&b=2"},
  };
  for (const auto& c : cases) EXPECT_EQ(CanonicalQuery(c.q), c.out);
}

}  // namespace
}  // namespace support::s3
