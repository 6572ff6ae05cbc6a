// Building a tag in bounded memory: entries sorted in runs that spill to a
// temporary file and are merged.  The bag must come out byte for byte as
// when every entry is sorted in memory, hold the entries of a sorted-set
// model, and a failure while spilling or merging must leave the bag as it
// was and no temporary file behind.
#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/tables/index_bag.h"
#include "tests/runtime/tables/index_test_util.h"
#include "tests/testing/fault_file_system.h"

namespace rt::tables {
namespace {

using testing::FaultFileSystem;
using testing::MemFile;
using testing::Pairs;
using testing::Walk;

constexpr char kSpill[] = "bag.cdx.sort.tmp";

TagSpec Spec(int key_length, bool unique) {
  TagSpec spec;
  spec.name = "T";
  spec.key_expression = "K";
  spec.key_length = key_length;
  spec.unique = unique;
  return spec;
}

// Random entries with many repeated keys and some repeated pairs, in no
// order.  Keys share prefixes and end in blanks now and then, so leaves
// compress differently.
std::vector<IndexEntry> RandomEntries(size_t n, int key_length, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<IndexEntry> out;
  const uint32_t distinct = static_cast<uint32_t>(std::max<size_t>(1, n / 3));
  for (size_t i = 0; i < n; ++i) {
    std::string key(static_cast<size_t>(key_length), ' ');
    const uint32_t v = rng() % distinct;
    const std::string digits = std::to_string(v * 7919u % 100000u);
    const size_t used = std::min(key.size(), static_cast<size_t>(v % 3 == 0 ? 2 : key_length));
    for (size_t j = 0; j < used; ++j) key[j] = digits[j % digits.size()];
    if (rng() % 10 == 0 && !out.empty()) {
      out.push_back(out[rng() % out.size()]);  // the same pair again
    } else {
      out.push_back(IndexEntry{key, static_cast<uint32_t>(1 + rng() % (4 * n + 1))});
    }
  }
  return out;
}

// What the tag must hold: each pair once, in (key, record) order; for a
// unique tag the lowest record of each key.
Pairs Model(const std::vector<IndexEntry>& entries, bool unique) {
  std::set<std::pair<std::string, uint32_t>> pairs;
  for (const IndexEntry& e : entries) pairs.emplace(e.key, e.recno);
  Pairs out;
  for (const auto& p : pairs) {
    if (unique && !out.empty() && out.back().first == p.first) continue;
    out.push_back(p);
  }
  return out;
}

// A bag with one tag already in it, so the new tag lands after other
// blocks; flushed, so its bytes are final.
std::shared_ptr<std::string> BagWithOneTag(std::unique_ptr<IndexBag>* bag) {
  auto data = std::make_shared<std::string>();
  EXPECT_TRUE(IndexBag::Create(MemFile(data), bag).ok());
  TagSpec first = Spec(4, false);
  first.name = "FIRST";
  EXPECT_TRUE((*bag)->AddTag(first, {{"abcd", 1}, {"abce", 2}}).ok());
  EXPECT_TRUE((*bag)->Flush().ok());
  return data;
}

// FNV-1a of a bag's bytes.
uint64_t Hash(const std::string& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

struct BuildCase {
  const char* what;
  size_t entries;
  int key_length;
  bool unique;
  size_t run_bytes;
  int merge_ways;
  bool spills;
  // Hash of the bag built from seed 1's entries as the engine wrote it
  // before builds were streamed (every entry sorted in memory): the layout
  // must not change.
  uint64_t seed1_hash;
};

void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.what; }

class TagBuilderTest : public ::testing::TestWithParam<BuildCase> {};

TEST_P(TagBuilderTest, SpilledBuildWritesTheBytesOfTheInMemoryOne) {
  const BuildCase& c = GetParam();
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<IndexEntry> entries = RandomEntries(c.entries, c.key_length, seed);
    const TagSpec spec = Spec(c.key_length, c.unique);

    std::unique_ptr<IndexBag> in_memory;
    auto expected = BagWithOneTag(&in_memory);
    ASSERT_TRUE(in_memory->AddTag(spec, entries).ok());
    ASSERT_TRUE(in_memory->Flush().ok());

    FaultFileSystem fs;
    std::unique_ptr<IndexBag> bag;
    auto data = BagWithOneTag(&bag);
    SortLimits limits;
    limits.run_bytes = c.run_bytes;
    limits.merge_ways = c.merge_ways;
    TagBuilder builder(spec, &fs, kSpill, limits);
    for (const IndexEntry& e : entries) ASSERT_TRUE(builder.Add(e.key, e.recno).ok());
    EXPECT_EQ(c.spills, builder.runs_spilled() > 1) << builder.runs_spilled() << " runs";
    EXPECT_EQ(c.spills, fs.Exists(kSpill));
    Status s = bag->AddTag(&builder);
    ASSERT_TRUE(s.ok()) << s.ToString();
    ASSERT_TRUE(bag->Flush().ok());

    EXPECT_TRUE(fs.Snapshot().empty()) << "the spill file is left behind";
    EXPECT_TRUE(*data == *expected) << "the bag differs from the in-memory build";
    if (seed == 1) {
      EXPECT_EQ(c.seed1_hash, Hash(*data)) << std::hex << Hash(*data);
    }
    TagStats stats;
    s = bag->Verify(1, &stats);
    EXPECT_TRUE(s.ok()) << s.ToString();
    Pairs got;
    ASSERT_TRUE(Walk(bag.get(), 1, &got).ok());
    EXPECT_EQ(Model(entries, c.unique), got);
    EXPECT_EQ(got.size(), stats.entries);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TagBuilderTest,
    ::testing::Values(
        BuildCase{"Empty", 0, 8, false, 1024, 0, false, 0x822710f10999e75cull},
        BuildCase{"OneRun", 3000, 8, false, size_t{1} << 20, 0, false, 0x4e729b4a2685fedfull},
        BuildCase{"OneRunUnique", 3000, 8, true, size_t{1} << 20, 0, false,
                  0x94e77ea901b61165ull},
        // 28 bytes a pair: 36 pairs a run, merged two at a time in many passes.
        BuildCase{"ManyRunsInPasses", 5000, 8, false, 1024, 0, true, 0x8e8a20ba307f82a9ull},
        BuildCase{"ManyRunsOnePass", 5000, 8, false, 1024, 200, true, 0x8e8a20ba307f82a9ull},
        BuildCase{"UniqueManyRuns", 5000, 8, true, 1024, 7, true, 0xe4f05b5679d6b7cbull},
        // Two entries a node: a deep tree of many interior levels.
        BuildCase{"LongKeys", 1500, 240, false, 8192, 5, true, 0xcb27652544b310beull},
        BuildCase{"LongKeysUnique", 1500, 240, true, 8192, 0, true, 0xed7f473991701152ull}),
    [](const ::testing::TestParamInfo<BuildCase>& info) { return info.param.what; });

// Forwards to a FaultFileSystem, counting reads; after fail_reads_after(n)
// every read past the next n fails.
class ReadFaultFs : public FileSystem {
 public:
  Status Open(const std::string& path, const OpenOptions& options,
              std::unique_ptr<File>* file) override {
    std::unique_ptr<File> inner;
    Status s = disk.Open(path, options, &inner);
    if (s.ok()) *file = std::make_unique<Reader>(std::move(inner), &counter_);
    return s;
  }
  bool Exists(const std::string& path) override { return disk.Exists(path); }
  Status Remove(const std::string& path) override { return disk.Remove(path); }
  Status Rename(const std::string& from, const std::string& to) override {
    return disk.Rename(from, to);
  }
  Status SyncDirectory(const std::string& dir) override { return disk.SyncDirectory(dir); }
  void fail_reads_after(int64_t n) { counter_.reads_left = n; }
  int64_t reads() const { return counter_.reads; }

  FaultFileSystem disk;

 private:
  struct Counter {
    int64_t reads_left = -1;
    int64_t reads = 0;
  };
  class Reader : public File {
   public:
    Reader(std::unique_ptr<File> inner, Counter* counter)
        : inner_(std::move(inner)), counter_(counter) {}
    Status ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) override {
      if (counter_->reads_left == 0) {
        return Status::IOError(name(), "read failed: Input/output error");
      }
      if (counter_->reads_left > 0) --counter_->reads_left;
      ++counter_->reads;
      return inner_->ReadAt(offset, buf, n, got);
    }
    Status WriteAt(uint64_t offset, const void* buf, size_t n) override {
      return inner_->WriteAt(offset, buf, n);
    }
    Status Size(uint64_t* size) override { return inner_->Size(size); }
    Status Truncate(uint64_t size) override { return inner_->Truncate(size); }
    Status Sync() override { return inner_->Sync(); }
    const std::string& name() const override { return inner_->name(); }
    bool read_only() const override { return inner_->read_only(); }

   private:
    std::unique_ptr<File> inner_;
    Counter* counter_;
  };
  Counter counter_;
};

// Builds a spilling tag into a bag that already holds one; returns the
// status of AddTag (or of the first failing Add).
Status SpillingBuild(FileSystem* fs, const std::vector<IndexEntry>& entries, IndexBag* bag,
                     int merge_ways) {
  SortLimits limits;
  limits.run_bytes = 1024;
  limits.merge_ways = merge_ways;
  TagBuilder builder(Spec(8, false), fs, kSpill, limits);
  for (const IndexEntry& e : entries) {
    Status s = builder.Add(e.key, e.recno);
    if (!s.ok()) return s;
  }
  return bag->AddTag(&builder);
}

// After a failed build: the error names the spill file, no temporary file
// is left, the bag's bytes are as before and it still takes the tag.
void ExpectFailureLeftNothing(const Status& s, FaultFileSystem& disk, IndexBag* bag,
                              const std::string& data, const std::string& before,
                              const std::vector<IndexEntry>& entries) {
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.message().find(kSpill), std::string::npos) << s.ToString();
  EXPECT_TRUE(disk.Snapshot().empty()) << "the spill file is left behind";
  ASSERT_TRUE(bag->Flush().ok());
  EXPECT_TRUE(data == before) << "the failed build changed the bag";
  ASSERT_EQ(1u, bag->tags().size());
  ASSERT_TRUE(bag->AddTag(Spec(8, false), entries).ok());
  EXPECT_TRUE(bag->Verify(1).ok());
}

TEST(TagBuilder, FailedSpillWriteLeavesNoFileAndTheBagAsItWas) {
  const std::vector<IndexEntry> entries = RandomEntries(3000, 8, 9);
  // Count the write points of a build that succeeds; every one but the
  // last (removing the spill file) writes a run.
  int64_t points = 0;
  {
    FaultFileSystem fs;
    std::unique_ptr<IndexBag> bag;
    BagWithOneTag(&bag);
    ASSERT_TRUE(SpillingBuild(&fs, entries, bag.get(), 0).ok());
    points = fs.points();
  }
  ASSERT_GT(points, 20);  // runs and merge passes
  for (int64_t at = 0; at + 1 < points; at += 3) {
    SCOPED_TRACE("failing write " + std::to_string(at));
    FaultFileSystem fs;
    fs.fail_at(at);
    std::unique_ptr<IndexBag> bag;
    auto data = BagWithOneTag(&bag);
    const std::string before = *data;
    Status s = SpillingBuild(&fs, entries, bag.get(), 0);
    EXPECT_TRUE(s.IsIOError()) << s.ToString();
    EXPECT_NE(s.message().find("No space left on device"), std::string::npos) << s.ToString();
    ExpectFailureLeftNothing(s, fs, bag.get(), *data, before, entries);
  }
}

TEST(TagBuilder, FailedRunReadLeavesNoFileAndTheBagAsItWas) {
  const std::vector<IndexEntry> entries = RandomEntries(3000, 8, 11);
  for (int ways : {0, 100}) {
    // Reads happen while runs are merged in passes (two at a time when
    // `ways` is 0), then in the last merge, which feeds the tree as it is
    // written into the bag: a failure there must cut the bag's file back.
    int64_t reads = 0;
    {
      ReadFaultFs fs;
      std::unique_ptr<IndexBag> bag;
      BagWithOneTag(&bag);
      ASSERT_TRUE(SpillingBuild(&fs, entries, bag.get(), ways).ok());
      reads = fs.reads();
    }
    ASSERT_GT(reads, 50);
    for (int64_t at : {int64_t{0}, reads / 4, reads / 2, reads * 3 / 4, reads - 1}) {
      SCOPED_TRACE("failing read " + std::to_string(at) + " of " + std::to_string(reads) +
                   ", merging " + std::to_string(ways) + " at once");
      ReadFaultFs fs;
      fs.fail_reads_after(at);
      std::unique_ptr<IndexBag> bag;
      auto data = BagWithOneTag(&bag);
      const std::string before = *data;
      Status s = SpillingBuild(&fs, entries, bag.get(), ways);
      ASSERT_FALSE(s.ok()) << "no read failed";
      EXPECT_NE(s.message().find("Input/output error"), std::string::npos) << s.ToString();
      ExpectFailureLeftNothing(s, fs.disk, bag.get(), *data, before, entries);
    }
  }
}

TEST(TagBuilder, SpillFileThatCannotBeCreatedIsNamedInTheError) {
  std::unique_ptr<IndexBag> bag;
  auto data = BagWithOneTag(&bag);
  const std::string before = *data;
  const std::string spill = "/nonexistent-folder-of-tag-builder-test/bag.cdx.sort.tmp";
  SortLimits limits;
  limits.run_bytes = 1024;
  TagBuilder builder(Spec(8, false), PosixFileSystem(), spill, limits);
  Status s;
  for (const IndexEntry& e : RandomEntries(500, 8, 3)) {
    s = builder.Add(e.key, e.recno);
    if (!s.ok()) break;
  }
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.message().find(spill), std::string::npos) << s.ToString();
  // The builder stays failed; the bag is untouched.
  EXPECT_FALSE(bag->AddTag(&builder).ok());
  ASSERT_TRUE(bag->Flush().ok());
  EXPECT_TRUE(*data == before);
  EXPECT_EQ(1u, bag->tags().size());
}

TEST(TagBuilder, DestroyedBuilderRemovesItsSpillFile) {
  FaultFileSystem fs;
  {
    SortLimits limits;
    limits.run_bytes = 1024;
    TagBuilder builder(Spec(8, false), &fs, kSpill, limits);
    for (const IndexEntry& e : RandomEntries(500, 8, 5)) {
      ASSERT_TRUE(builder.Add(e.key, e.recno).ok());
    }
    ASSERT_TRUE(fs.Exists(kSpill));
  }
  EXPECT_TRUE(fs.Snapshot().empty());
}

TEST(TagBuilder, RejectsBadKeysAndUseAfterItsTagWasAdded) {
  FaultFileSystem fs;
  SortLimits limits;
  limits.run_bytes = 1024;
  TagBuilder builder(Spec(4, false), &fs, kSpill, limits);
  EXPECT_TRUE(builder.Add("abc", 1).IsInvalidArgument());
  EXPECT_TRUE(builder.Add("abcde", 1).IsInvalidArgument());
  EXPECT_TRUE(builder.Add("abcd", 0).IsInvalidArgument());
  for (uint32_t r = 1; r <= 200; ++r) ASSERT_TRUE(builder.Add("abcd", r).ok());
  ASSERT_GT(builder.runs_spilled(), 1u);
  std::unique_ptr<IndexBag> bag;
  BagWithOneTag(&bag);
  ASSERT_TRUE(bag->AddTag(&builder).ok());
  // The runs are gone: the builder refuses more work.
  EXPECT_FALSE(builder.Add("abcd", 201).ok());
  ASSERT_TRUE(bag->DeleteTag(1).ok());
  EXPECT_FALSE(bag->AddTag(&builder).ok());
  EXPECT_EQ(1u, bag->tags().size());
}

TEST(TagBuilder, SpillPathsLieBesideTheBagAndDiffer) {
  const std::string a = SpillPathBeside("data/MOR01.CDX");
  const std::string b = SpillPathBeside("data/MOR01.CDX");
  EXPECT_NE(a, b);
  EXPECT_EQ("data", DirectoryOf(a));
  EXPECT_EQ(0u, a.rfind("data/MOR01.CDX.", 0));
  EXPECT_EQ(".tmp", a.substr(a.size() - 4));
}

}  // namespace
}  // namespace rt::tables
