/*
 * Checks the helpers behind an upload, chiefly with tables of inputs and expected results, and
 * needs no running store. In the tables that cover failures, a row says which outcome it expects
 * through its error field, and the loop below it tests either the error text or the value. The
 * last test differs: it runs a whole Upload() over paths that cannot be opened and compares the
 * process's resident memory before and at its peak, read from Linux's /proc.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>

#include "support/common/duration.h"
#include "support/process.h"
#include "support/s3/client.h"
#include "support/s3_server.h"
#include "transfer/upload.h"

namespace veskv2::transfer::upload {
namespace {

// A part size of 0 means one plain PUT, which holds up to 5 GiB (5368709120 bytes). Above that the
// rows fit the larger of 5 MiB and size / 10000 + 1, which keeps the parts within 10,000:
// 100000000000 bytes give 10000001. At 53687091200000 bytes the part itself would pass 5 GiB, so
// the size is refused.
TEST(UploadPartSize, Table) {
  struct Case {
    int64_t size;
    int64_t part;
    const char* error;
  } cases[] = {
      {0, 0, nullptr},
      {1000000000, 0, nullptr},
      {5368709120, 0, nullptr},
      {5368709121, 5242880, nullptr},
      {10737418240, 5242880, nullptr},
      {52428800000, 5242881, nullptr},
      {100000000000, 10000001, nullptr},
      {53687091199999, 5368709120, nullptr},
      {53687091200000, 0, "files is too large: 53687091200000 bytes"},
      {60000000000000, 0, "files is too large: 60000000000000 bytes"},
  };
  for (const auto& c : cases) {
    // Only st_size is filled in, so sizes of many terabytes can be tested without a file.
    struct stat st {};
    st.st_size = static_cast<off_t>(c.size);
    auto r = calculatePartSize(st);
    if (c.error) {
      ASSERT_FALSE(r) << c.size;
      EXPECT_EQ(r.error().Text(), c.error);
    } else {
      ASSERT_TRUE(r) << c.size << ": " << r.error().Text();
      EXPECT_EQ(*r, c.part) << c.size;
    }
  }
}

TEST(UploadWorkers, CountRule) {
  // With no request, the rows fit a quarter of the processors rounded up, but at least 2 where
  // there are two or more: 9 give 3, 16 give 4, and an unknown 0 gives 1. A positive request
  // replaces that and a negative one counts as none. The number of files caps the result: 16
  // requested for 3 files give 3.
  struct Case {
    unsigned processors;
    size_t files;
    int requested;
    int workers;
  } cases[] = {
      {1, 10, 0, 1},    {2, 10, 0, 2},  {3, 10, 0, 2},  {4, 10, 0, 2}, {5, 10, 0, 2}, {8, 10, 0, 2},
      {9, 10, 0, 3},    {12, 10, 0, 3}, {16, 10, 0, 4}, {0, 10, 0, 1}, {8, 1, 0, 1},  {8, 3, 16, 3},
      {8, 100, 16, 16}, {2, 100, 7, 7}, {8, 0, 0, 0},   {8, 5, -1, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(workerCount(c.processors, c.files, c.requested), c.workers)
        << c.processors << " processors, " << c.files << " files, " << c.requested << " requested";
  }
}

TEST(UploadKeys, Building) {
  // The root is cut from the path and the rest joined to the location, with a slash added only
  // where there is none; a doubled slash in the location stays. A path outside the root is kept
  // whole, so /home/u/a.fq under p/x/ becomes p/x/home/u/a.fq.
  struct Case {
    const char* location;
    const char* root;
    const char* path;
    const char* key;
  } cases[] = {
      {"p/run1/", "/home/u/run1", "/home/u/run1/lane1/a.fq", "p/run1/lane1/a.fq"},
      {"p/run1", "/home/u/run1", "/home/u/run1/lane1/a.fq", "p/run1/lane1/a.fq"},
      {"p/run1//", "/home/u/run1", "/home/u/run1/a.fq", "p/run1//a.fq"},
      {"p/file.txt", "", "/home/u/file.txt", "p/file.txt"},
      {"p/x/", "/other", "/home/u/a.fq", "p/x/home/u/a.fq"},
  };
  for (const auto& c : cases) EXPECT_EQ(objectKey(c.location, c.root, c.path), c.key) << c.path;
}

TEST(UploadEncryption, Mapping) {
  // Case does not matter on input, and the result has the spelling the store expects. The error
  // shows the value in upper case, so none is reported as NONE.
  struct Case {
    const char* in;
    const char* out;
    const char* error;
  } cases[] = {
      {"aes256", "AES256", nullptr},
      {"AES256", "AES256", nullptr},
      {"AWS:KMS", "aws:kms", nullptr},
      {"aws:kms", "aws:kms", nullptr},
      {"none", nullptr, "unexpected server-side encryption value: NONE"},
      {"", nullptr, "unexpected server-side encryption value: "},
  };
  for (const auto& c : cases) {
    auto r = getServerSideEncryption(c.in);
    if (c.error) {
      ASSERT_FALSE(r) << c.in;
      EXPECT_EQ(r.error().Text(), c.error);
    } else {
      ASSERT_TRUE(r) << c.in;
      EXPECT_EQ(*r, c.out);
    }
  }
}

TEST(UploadMd5, Sum) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.path() + "/abc", "abc");
  testsupport::WriteFile(dir.path() + "/empty", "");
  struct Case {
    std::string path;
    const char* hex;
    std::string error;
  } cases[] = {
      {dir.path() + "/abc", "900150983cd24fb0d6963f7d28e17f72", ""},
      {dir.path() + "/empty", "d41d8cd98f00b204e9800998ecf8427e", ""},
      {dir.path() + "/missing", nullptr, "open " + dir.path() + "/missing: No such file or directory"},
      {dir.path(), nullptr, "read " + dir.path() + ": Is a directory"},
  };
  for (const auto& c : cases) {
    auto r = calculateMd5Sum(c.path);
    if (!c.error.empty()) {
      ASSERT_FALSE(r) << c.path;
      EXPECT_EQ(r.error().Text(), c.error);
      continue;
    }
    ASSERT_TRUE(r) << r.error().Text();
    // 16 bytes make 32 digits, plus the terminator. Each snprintf writes two digits and a
    // terminator that the next one overwrites.
    char hex[33];
    for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02x", (*r)[static_cast<size_t>(i)]);
    EXPECT_STREQ(hex, c.hex);
  }
}

TEST(Durations, Format) {
  using namespace std::chrono;
  // Below a second the largest fitting unit is used, and trailing zeros of a fraction are dropped:
  // 350250 microseconds give 350.25ms. From a minute on, smaller units stay even when zero, as in
  // 1h0m5s, and hours are not turned into days.
  struct Case {
    nanoseconds d;
    const char* text;
  } cases[] = {
      {nanoseconds(0), "0s"},
      {nanoseconds(1), "1ns"},
      {nanoseconds(999), "999ns"},
      {nanoseconds(1500), "1.5\xC2\xB5s"},
      {microseconds(350250), "350.25ms"},
      {milliseconds(1), "1ms"},
      {milliseconds(2500), "2.5s"},
      {seconds(1), "1s"},
      {nanoseconds(1000000001), "1.000000001s"},
      {seconds(60), "1m0s"},
      {milliseconds(60500), "1m0.5s"},
      {seconds(3605), "1h0m5s"},
      {hours(100) + minutes(2), "100h2m0s"},
      {-milliseconds(1500), "-1.5s"},
  };
  for (const auto& c : cases) EXPECT_EQ(support::FormatDuration(c.d), c.text) << c.d.count();
}

TEST(Durations, TimeOfDay) {
  std::string t = support::TimeOfDay(std::chrono::system_clock::now());
  EXPECT_TRUE(std::regex_match(t, std::regex("([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]"))) << t;
  // This is 13:04:05 in UTC. The expected text is made with localtime_r, so the test holds in
  // whatever time zone the machine has.
  std::time_t epoch = 13 * 3600 + 4 * 60 + 5;
  std::tm tm{};
  localtime_r(&epoch, &tm);
  char want[16];
  std::strftime(want, sizeof want, "%H:%M:%S", &tm);
  EXPECT_EQ(support::TimeOfDay(std::chrono::system_clock::from_time_t(epoch)), want);
}

}  // namespace
}  // namespace veskv2::transfer::upload

namespace veskv2::transfer::upload {
namespace {

TEST(UploadEndpoint, FromServiceUrl) {
  // Both variables are overridden for the whole test, so that an endpoint set on the machine does
  // not decide the host.
  testsupport::ScopedEnv noS3("AWS_ENDPOINT_URL_S3", "");
  testsupport::ScopedEnv noAny("AWS_ENDPOINT_URL", "");
  // A URL with a scheme gives its host and port, loses its path and turns path style on. Without a
  // scheme, as in store.example, it is passed over and the region's AWS host is used.
  struct Case {
    const char* serviceUrl;
    const char* host;
    bool pathStyle;
  } cases[] = {
      {"", "s3.eu-west-1.amazonaws.com", false},
      {"https://store.example:9000/some/path", "store.example:9000", true},
      {"http://10.1.2.3", "10.1.2.3", true},
      {"store.example", "s3.eu-west-1.amazonaws.com", false},
  };
  for (const auto& c : cases) {
    StorageCredentials cr;
    cr.AccessKey = "AK";
    cr.SecretKey = "SK";
    cr.Region = "eu-west-1";
    cr.BucketName = "b";
    cr.ServiceURL = c.serviceUrl;
    auto b = OpenBucket(cr, nullptr);
    ASSERT_TRUE(b) << b.error().Text();
    EXPECT_EQ((*b)->session().endpoint().host, c.host) << c.serviceUrl;
    EXPECT_EQ((*b)->session().endpoint().pathStyle, c.pathStyle) << c.serviceUrl;
  }
  StorageCredentials none;
  none.BucketName = "b";
  // Credentials without keys or region are refused when the uploader is made, even with no files
  // to send.
  EXPECT_FALSE(NewUploader({}, "", 0, none, nullptr));
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"), or -1.
int64_t statusKiB(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // The colon is part of the match, so a longer field name with the same beginning is not taken.
    // stoll skips the blanks before the number and stops at the unit after it.
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
  }
  return -1;
}

// Standard output sent to /dev/null while this lives.
class Silenced {
 public:
  Silenced() {
    // Text still in the buffer belongs to the real output, so it is written out before descriptor
    // 1 is switched.
    std::fflush(stdout);
    saved_ = ::dup(1);
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, 1);
    ::close(null);
  }
  ~Silenced() {
    // Flushed while descriptor 1 still leads to /dev/null; otherwise the buffered text would
    // appear on the restored output.
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
  }

 private:
  // A duplicate of the original standard output, held until the destructor puts it back and closes
  // it.
  int saved_;
};

// Memory for the file list does not grow with the workers: they share one list.
TEST(UploadMemory, WorkersShareOneListOfFiles) {
#ifdef VESK_SANITIZERS
  GTEST_SKIP() << "resident memory is the " << VESK_SANITIZERS << " runtime's";
#endif
  // 20,000 long paths that do not exist: every attempt fails at its open, without the network.
  testsupport::TempDir dir;
  const std::string stem = dir.path() + "/" + std::string(250, 'p') + "-";
  std::vector<std::string> paths;
  size_t listBytes = 0;
  for (int i = 0; i < 20000; ++i) {
    paths.push_back(stem + std::to_string(i));
    // Estimates one copy of the list: the string object, its buffer and the terminator.
    listBytes += sizeof(std::string) + paths.back().capacity() + 1;
  }
  StorageCredentials c;
  c.AccessKey = "AK";
  c.SecretKey = "SK";
  c.Region = "us-east-1";
  c.BucketName = "b";
  // The list is moved in, so the test keeps no second copy. Sixteen workers make a copy for each
  // of them stand out clearly.
  auto u = NewUploader(std::move(paths), dir.path(), 16, c, nullptr);
  ASSERT_TRUE(u) << u.error().Text();

  support::Err err;
  int64_t before = 0, peak = 0;
  {
    // Lives only inside this block, so the checks after it can print their messages.
    Silenced quiet;
    // Resets the peak resident size (VmHWM) to the present one.
    std::ofstream("/proc/self/clear_refs") << "5";
    before = statusKiB("VmRSS");
    err = u->Upload();
    peak = statusKiB("VmHWM");
  }
  ASSERT_TRUE(err);
  // statusKiB gives -1 for a field it does not find, which would make the difference below
  // meaningless.
  ASSERT_GT(before, 0);
  const int64_t grown = (peak - before) * 1024;
  // The results (one error per file, each naming its path) come to about one more list; a list per worker
  // would add sixteen.
  EXPECT_LT(grown, static_cast<int64_t>(4 * listBytes))
      << "peak grew by " << grown / 1024 << " KiB for a list of " << listBytes / 1024 << " KiB";
}

}  // namespace
}  // namespace veskv2::transfer::upload
