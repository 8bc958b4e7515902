// What a large listing costs in memory, counted by this test binary's own
// operator new: the records of a decoded page per item, the peak of decoding
// it (no second copy of the document beside the records), and the peak of
// printing it as a table, JSON and YAML (written as it is made, so the peak
// does not grow with the listing). Nothing here is timed. Under the
// sanitizers, which bring their own allocator, the counting is left out and
// the tests skip.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "cmd/list.h"
#include "sdk/model_data.h"
#include "sdk/model_project.h"
#include "utils/output.h"

#ifndef VESK_SANITIZERS
namespace {
std::atomic<size_t> liveBytes{0};
std::atomic<size_t> peakBytes{0};

void* counted(size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  const size_t now = liveBytes += malloc_usable_size(p);
  size_t peak = peakBytes.load();
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
  return p;
}
void uncounted(void* p) {
  if (p == nullptr) return;
  liveBytes -= malloc_usable_size(p);
  std::free(p);
}
}  // namespace

void* operator new(size_t n) { return counted(n); }
void* operator new[](size_t n) { return counted(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, size_t) noexcept { uncounted(p); }
void operator delete[](void* p, size_t) noexcept { uncounted(p); }
#endif

namespace {

using namespace veskv2;

// The bytes held and the most held since the start, beyond what was held then.
class Span {
 public:
  Span() {
#ifndef VESK_SANITIZERS
    base_ = liveBytes.load();
    peakBytes = base_;
#endif
  }
  size_t Held() const {
#ifndef VESK_SANITIZERS
    return liveBytes.load() - base_;
#else
    return 0;
#endif
  }
  size_t Peak() const {
#ifndef VESK_SANITIZERS
    return peakBytes.load() - base_;
#else
    return 0;
#endif
  }

 private:
  size_t base_ = 0;
};

constexpr size_t kItems = 20000;

// A page of short projects, as listings often come.
std::string projectsPage() {
  std::string page = "{\"items\":[";
  for (size_t i = 0; i < kItems; ++i) {
    if (i > 0) page += ',';
    const std::string n = std::to_string(100000 + i);
    page += "{\"id\":\"00000001-0000-4000-8000-000000" + n + "\",\"name\":\"project-" + n + "\",\"ownerId\":\"u-" +
            std::to_string(i % 5000) + "\"}";
  }
  return page + "]}";
}

// A page of data items with the fields a listing of files shows.
std::string dataPage() {
  std::string page = "{\"items\":[";
  for (size_t i = 0; i < kItems; ++i) {
    if (i > 0) page += ',';
    const std::string n = std::to_string(100000 + i);
    page += "{\"data\":{\"id\":\"fil.00000000000000" + n + "\",\"details\":{\"name\":\"sample-" + n +
            ".fastq.gz\",\"path\":\"/runs/run-001/sample-" + n +
            ".fastq.gz\",\"dataType\":\"FILE\",\"status\":\"AVAILABLE\",\"fileSizeInBytes\":" + n +
            ",\"owningProjectId\":\"00000001-0000-4000-8000-000000000000\",\"timeCreated\":\"2024-05-01T10:00:00Z\"}},"
            "\"projectId\":\"00000001-0000-4000-8000-000000000000\"}";
  }
  return page + "]}";
}

// An output stream that keeps nothing.
class NullBuf : public std::streambuf {
 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

class ListingMemory : public testing::Test {
 protected:
  void SetUp() override {
#ifdef VESK_SANITIZERS
    GTEST_SKIP() << "the " VESK_SANITIZERS " build counts memory with its own allocator";
#endif
    utils::SetOutputStream(&null_);
    utils::SetProcessColors(false);
  }
  void TearDown() override { utils::SetOutputStream(nullptr); }

  // The peak of printing items in each format, per item.
  // rowBytes bounds the table's rows per item: the cells' text and little beside.
  template <class Item>
  void expectPrintedWithinBounds(const std::vector<Item>& items, const std::vector<std::string>& headers,
                                 std::function<std::vector<std::string>(const Item&)> row, size_t rowBytes) {
    auto owner = std::make_shared<std::vector<Item>>(items);
    cmd::ListItems shared;
    for (const Item& item : *owner) shared.emplace_back(owner, &item);
    cmd::Headers = headers;
    cmd::TableTransformer = [row](const support::Encodable& item) { return row(static_cast<const Item&>(item)); };
    {
      Span span;
      auto rows = cmd::TransformTable(shared);
      utils::PrintTable(cmd::Headers, rows);
      EXPECT_LT(span.Peak() / kItems, rowBytes) << "table";
    }
    utils::ListResult result;
    for (const auto& item : shared) result.Add(item);
    for (const char* format : {"json", "yaml"}) {
      Span span;
      utils::Print(result, format);
      EXPECT_LT(span.Peak(), size_t{2} << 20) << format;
    }
    cmd::Headers.clear();
    cmd::TableTransformer = nullptr;
  }

  NullBuf buf_;
  std::ostream null_{&buf_};
};

TEST_F(ListingMemory, ProjectsPageDecodesIntoCompactRecordsAndPrintsInBoundedMemory) {
  const std::string page = projectsPage();
  sdk::ProjectPagedList list;
  {
    Span span;
    ASSERT_FALSE(list.UnmarshalJSON(page));
    ASSERT_EQ(list.GetItems().size(), kItems);
    EXPECT_LT(span.Held() / kItems, 1024u);
    EXPECT_LT(span.Peak() / kItems, 1024u);
  }
  expectPrintedWithinBounds<sdk::Project>(
      list.GetItems().Items(), {"ID", "NAME", "OWNER"},
      [](const sdk::Project& p) {
        return std::vector<std::string>{p.GetId(), p.GetName(), p.GetOwnerId()};
      },
      256);
}

TEST_F(ListingMemory, DataPageDecodesIntoCompactRecordsAndPrintsInBoundedMemory) {
  const std::string page = dataPage();
  sdk::ProjectDataPagedList list;
  {
    Span span;
    ASSERT_FALSE(list.UnmarshalJSON(page));
    ASSERT_EQ(list.GetItems().size(), kItems);
    EXPECT_LT(span.Held() / kItems, 1536u);
    EXPECT_LT(span.Peak() / kItems, 1536u);
  }
  std::vector<sdk::Data> items;
  for (const auto& item : list.GetItems()) items.push_back(item.GetData());
  list = sdk::ProjectDataPagedList();
  expectPrintedWithinBounds<sdk::Data>(
      items, {"NAME", "TYPE", "STATUS", "ID", "PATH"},
      [](const sdk::Data& d) {
        const auto& details = d.GetDetails();
        return std::vector<std::string>{details.GetName(), details.GetDataType(), details.GetStatus(), d.GetId(),
                                        details.GetPath()};
      },
      384);
}

}  // namespace
