#include "support/s3/xml.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using support::s3::XmlChildText;
using support::s3::XmlDocumentIs;
using support::s3::XmlRootIs;

TEST(S3XmlTest, ChildTextOfTheRoot) {
  struct Case {
    std::string body, root, child;
    std::optional<std::string> want;
  };
  const std::string initiate =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<InitiateMultipartUploadResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
      "<Bucket>b</Bucket><Key>a/b.bam</Key><UploadId>VXBsb2Fk-1</UploadId></InitiateMultipartUploadResult>";
  const Case cases[] = {
      {initiate, "InitiateMultipartUploadResult", "UploadId", "VXBsb2Fk-1"},
      {initiate, "InitiateMultipartUploadResult", "Key", "a/b.bam"},
      {initiate, "Error", "UploadId", std::nullopt},
      {initiate, "InitiateMultipartUploadResult", "Missing", std::nullopt},
      // Entities, character references and CDATA.
      {"<Error><Message>a &lt;b&gt; &amp; &quot;c&quot; &#233;&#x4E2D;</Message></Error>", "Error", "Message",
       "a <b> & \"c\" \xC3\xA9\xE4\xB8\xAD"},
      {"<Error><Code><![CDATA[No<Such>Key]]></Code></Error>", "Error", "Code", "No<Such>Key"},
      // Only direct children: a nested element of that name does not count.
      {"<Error><Detail><Code>inner</Code></Detail><Code>outer</Code></Error>", "Error", "Code", "outer"},
      {"<Error><Detail><Code>inner</Code></Detail></Error>", "Error", "Code", std::nullopt},
      // Attributes with '>' inside quotes, comments, a byte-order mark.
      {"\xEF\xBB\xBF<!-- c --><Error a=\"x>y\"><!-- <Code>no</Code> --><Code k='>'>Slow</Code></Error>", "Error",
       "Code", "Slow"},
      // Empty or self-closing children have no text.
      {"<Error><Code></Code></Error>", "Error", "Code", std::nullopt},
      {"<Error><Code/></Error>", "Error", "Code", std::nullopt},
      // Not a document of that shape.
      {"", "Error", "Code", std::nullopt},
      {"not xml", "Error", "Code", std::nullopt},
      {"<Error><Code>unterminated", "Error", "Code", std::nullopt},
      {"<Error><Code>a &bogus; b</Code></Error>", "Error", "Code", std::nullopt},
      {"<Error><Code>&#0;</Code></Error>", "Error", "Code", std::nullopt},
      {"<Error><Code>&#xD800;</Code></Error>", "Error", "Code", std::nullopt},
      {"<Error><Code>&#99999999999;</Code></Error>", "Error", "Code", std::nullopt},
      {"<!DOCTYPE x [<!ENTITY a \"b\">]><Error><Code>&a;</Code></Error>", "Error", "Code", std::nullopt},
      {"<Error/>", "Error", "Code", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(XmlChildText(c.body, c.root, c.child), c.want) << c.body;
  }
}

TEST(S3XmlTest, RootName) {
  EXPECT_TRUE(XmlRootIs("<?xml version=\"1.0\"?><Error></Error>", "Error"));
  EXPECT_TRUE(XmlRootIs("<Error/>", "Error"));
  EXPECT_FALSE(XmlRootIs("<ErrorX></ErrorX>", "Error"));
  EXPECT_FALSE(XmlRootIs("{\"Error\":1}", "Error"));
  EXPECT_FALSE(XmlRootIs("", "Error"));
}

// A reply confirms only as a whole document: its root ended, nothing but
// blanks, comments and processing instructions around it.
TEST(S3XmlTest, WholeDocumentOfARoot) {
  const std::string result =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CompleteMultipartUploadResult "
      "xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Location>l</Location><Key>a/b</Key>"
      "<ETag>&quot;e-2&quot;</ETag></CompleteMultipartUploadResult>";
  const struct {
    std::string body;
    bool whole;
  } cases[] = {
      {result, true},
      {result + "\n", true},
      {"  \n \n" + result, true},  // the blanks that kept a long reply alive
      {result + "<!-- served by x --><?pi x?>", true},
      {"<CompleteMultipartUploadResult/>", true},
      {"<CompleteMultipartUploadResult><Inner/><Key>k</Key></CompleteMultipartUploadResult >", true},
      {"", false},
      {"   \n ", false},
      {"<html><body>Bad Gateway</body></html>", false},
      {"<Error><Code>InternalError</Code></Error>", false},
      {result.substr(0, result.size() - 1), false},
      {result.substr(0, result.find("<Key>")), false},
      {"<CompleteMultipartUploadResult><Key>k</Key>", false},
      {"<CompleteMultipartUploadResult><Key>k</Key></Other>", false},
      {result + "<Error/>", false},
      {result + "trailing text", false},
      {result + "<![CDATA[x]]>", false},
      {"<!DOCTYPE x><CompleteMultipartUploadResult/>", false},
      {"<CompleteMultipartUploadResultX/>", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(XmlDocumentIs(c.body, "CompleteMultipartUploadResult"), c.whole) << c.body;
  }
}

// A deep or huge body is scanned, never recursed into or copied whole.
TEST(S3XmlTest, DeepNestingIsScannedWithoutRecursion) {
  std::string body = "<Error>";
  for (int i = 0; i < 200000; ++i) body += "<a>";
  body += "<Code>deep</Code>";
  EXPECT_EQ(XmlChildText(body, "Error", "Code"), std::nullopt);
  body += "</a>";
  EXPECT_EQ(XmlChildText(body + "<Code>x</Code>", "Error", "Code"), std::nullopt);
}

}  // namespace
