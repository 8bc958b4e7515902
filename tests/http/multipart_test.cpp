// Forms whose file parts stay on disk until the body is read.
#include "support/http/multipart.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/process.h"

namespace support::http {
namespace {

UniqueFd openFile(const std::string& path) { return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)); }

// The body read in pieces of at most chunk bytes.
Result<std::string> readInChunks(const BodySource& source, size_t chunk) {
  std::string out;
  std::string buf(chunk, '\0');
  while (out.size() < source.size) {
    Result<size_t> got = source.read(buf.data(), std::min<uint64_t>(chunk, source.size - out.size()));
    if (!got.ok()) return got.error();
    if (*got == 0) return Error("no progress");
    out.append(buf.data(), *got);
  }
  return out;
}

class MultipartFormTest : public ::testing::Test {
 protected:
  std::string file(const std::string& name, const std::string& content) {
    std::string path = dir.path() + "/" + name;
    testsupport::WriteFile(path, content);
    return path;
  }
  testsupport::TempDir dir;
};

// The same parts give the same bytes as the form built in memory, however
// the body is read; names are quoted with quotes and backslashes escaped.
TEST_F(MultipartFormTest, StreamsTheBytesOfTheFormBuiltInMemory) {
  const std::string workflow = "cwlVersion: v1.2\r\n--not-the-boundary\n";
  const std::string tool(70000, 't');
  MultipartWriter memory("BOUNDARY");
  memory.Field("code", "my \"code\"");
  memory.File("workflowCwlFile", "sub/wf \"1\"\\.cwl", workflow);
  memory.File("toolCwlFiles", "empty.cwl", "");
  memory.File("toolCwlFiles", "tool.cwl", tool);
  memory.Field("last", "");
  const std::string want = memory.Close();
  EXPECT_NE(want.find("name=\"workflowCwlFile\"; filename=\"sub/wf \\\"1\\\"\\\\.cwl\"\r\n"), std::string::npos);

  MultipartForm form("BOUNDARY");
  form.Field("code", "my \"code\"");
  ASSERT_FALSE(
      form.File("workflowCwlFile", "sub/wf \"1\"\\.cwl", openFile(file("wf", workflow)), workflow.size(), "wf"));
  ASSERT_FALSE(form.File("toolCwlFiles", "empty.cwl", openFile(file("empty", "")), 0, "empty"));
  ASSERT_FALSE(form.File("toolCwlFiles", "tool.cwl", openFile(file("tool", tool)), tool.size(), "tool"));
  form.Field("last", "");
  form.Close();
  EXPECT_EQ(form.ContentType(), "multipart/form-data; boundary=BOUNDARY");
  ASSERT_EQ(form.Size(), want.size());
  for (size_t chunk : {size_t{1}, size_t{7}, size_t{4096}, want.size()}) {
    auto got = readInChunks(form.Body(), chunk);
    ASSERT_TRUE(got.ok()) << got.error().Text();
    EXPECT_EQ(*got, want) << "chunk " << chunk;
  }
  auto whole = ReadAll(form.Body());
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(*whole, want);
}

TEST_F(MultipartFormTest, AnEmptyFormIsItsClosingDelimiter) {
  MultipartForm form("b");
  form.Close();
  auto body = ReadAll(form.Body());
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(*body, "--b--\r\n");
}

TEST_F(MultipartFormTest, TheBoundaryIsRandom) {
  MultipartForm a, b;
  EXPECT_EQ(a.Boundary().size(), 60u);
  EXPECT_EQ(a.Boundary().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a.Boundary(), b.Boundary());
}

// A file is sent with the size it had when added: a longer file is cut there,
// a shorter one fails the body with an error that names it.
TEST_F(MultipartFormTest, AFileThatChangesSizeAfterItWasAdded) {
  const std::string grown = file("grown", "12345");
  const std::string shrunk = file("shrunk", "12345");
  MultipartForm form("b");
  ASSERT_FALSE(form.File("a", "grown", openFile(grown), 3, grown));
  form.Close();
  auto body = ReadAll(form.Body());
  ASSERT_TRUE(body.ok());
  EXPECT_NE(body->find("\r\n\r\n123\r\n--b--\r\n"), std::string::npos) << *body;

  MultipartForm shorter("b");
  ASSERT_FALSE(shorter.File("a", "shrunk", openFile(shrunk), 5, shrunk));
  shorter.Close();
  ASSERT_EQ(::truncate(shrunk.c_str(), 2), 0);
  auto failed = ReadAll(shorter.Body());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().Text(), "read " + shrunk + ": the file became shorter while it was sent");
}

// No quoting carries a line break in a part header: such a name is refused.
TEST_F(MultipartFormTest, ALineBreakInAFileNameIsRefused) {
  for (const std::string name : {"a\r\nContent-Type: text/html", "a\nb", "a\rb"}) {
    MultipartForm form("b");
    auto err = form.File("part", name, openFile(file("f", "x")), 1, "f.txt");
    ASSERT_TRUE(err);
    EXPECT_EQ(err->Text(), "the file name of f.txt holds a line break, which a form part cannot carry");
    form.Close();
    auto body = ReadAll(form.Body());
    ASSERT_TRUE(body.ok());
    EXPECT_EQ(*body, "--b--\r\n");
  }
}

}  // namespace
}  // namespace support::http
