// The order bag: the tag directory, tags and cursors over the block store.
#include "runtime/tables/index_bag.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "runtime/core/upper_name.h"
#include "runtime/tables/cdx_node.h"
#include "runtime/tables/cdx_store.h"
#include "runtime/tables/key_sorter.h"

namespace rt::tables {

namespace {

// Key length of the tag directory in the bags we create.
constexpr int kDirectoryKeyLength = 10;

// A tag name as the directory stores it, less its pad (blanks or NULs).
std::string TrimName(std::string_view s) {
  // Walks back over trailing blanks and NULs only, so inner blanks stay; for example "NAME"
  // followed by two blanks and two NULs gives "NAME", and a name made only of pad gives "", which
  // Open then refuses as corrupt.
  size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
  return std::string(s.substr(0, n));
}

bool ValidTagName(std::string_view name) {
  // A name must be 1 to kDirectoryKeyLength bytes of letters, digits or '_', and must not start
  // with a digit.
  if (name.empty() || name.size() > kDirectoryKeyLength) return false;
  // Each char is cast to uint8_t before the <cctype> call, because passing a negative char value
  // to these functions is undefined.
  if (std::isdigit(static_cast<uint8_t>(name[0]))) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<uint8_t>(c)) && c != '_') return false;
  }
  return true;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  // The size test comes first so that substr is only called when the prefix fits; an empty prefix
  // matches any string.
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

Status KeyTypeFits(KeyType type, int key_length, const std::string& tag) {
  // Only numeric, date and logical keys have a fixed width; character and binary keys accept any
  // length that CheckNewTag allows.
  if ((type == KeyType::kNumeric || type == KeyType::kDate) &&
      key_length != kNumericKeyLength) {
    return Status::InvalidArgument(
        "tag " + tag, "numeric and date keys are 8 bytes, not " +
                          std::to_string(key_length));
  }
  if (type == KeyType::kLogical && key_length != 1) {
    return Status::InvalidArgument(
        "tag " + tag,
        "logical keys are 1 byte, not " + std::to_string(key_length));
  }
  return Status::OK();
}

}  // namespace

// In-memory state behind the bag. tags[i] belongs with IndexBag::tags_[i], so every add or erase
// must touch both vectors at the same index.
struct IndexBag::State {
  struct Tag {
    cdx::Tree tree;
    // Cursors refer to a tag by this id and not by its number, because a tag's number shifts when
    // an earlier tag is deleted.
    uint64_t id = 0;
    std::string dir_key;  // the tag's key in the directory, as stored
  };
  std::unique_ptr<cdx::CdxStore> store;
  std::string name;
  cdx::Tree dir;
  std::vector<Tag> tags;  // parallel to IndexBag::tags_
  // Ids start at 1 and only ever increase, so an id is never reused: a cursor on a deleted tag
  // cannot match a tag added later.
  uint64_t next_id = 1;
  bool closed = false;
};

struct IndexCursor::Impl {
  // The node and the index within it; Prepare throws this away and seeks again when the tree's
  // version moves.
  cdx::Position pos;
  // The store's version of the tag tree when pos was last set; Prepare compares it to see whether
  // the tree changed since.
  uint64_t version = 0;
};

IndexBag::IndexBag() : state_(std::make_unique<State>()) {}

IndexBag::~IndexBag() {
  // Skipped after Close(), which has already flushed and reset the store. Any error from this
  // flush is discarded.
  if (!state_->closed && state_->store) (void)state_->store->Flush(true);
}

const std::string& IndexBag::file_name() const { return state_->name; }

// Every public entry point checks this first, so calls after Close() fail instead of touching the
// store that Close() released.
Status IndexBag::Usable() const {
  if (state_->closed) {
    return Status::InvalidArgument(state_->name, "order bag is closed");
  }
  return Status::OK();
}

Status IndexBag::CheckTag(int tag) const {
  RETURN_IF_ERROR(Usable());
  if (tag < 0 || tag >= static_cast<int>(tags_.size())) {
    // The message counts tags from 1; for example tag 3 in a bag of 2 reads "no tag number 4 (the
    // bag has 2)".
    return Status::InvalidArgument(
        state_->name, "no tag number " + std::to_string(tag + 1) +
                          " (the bag has " + std::to_string(tags_.size()) +
                          ")");
  }
  return Status::OK();
}

namespace {

// The kind of key the stored bytes suggest, since the file does not say.
// Binary keys (numbers, dates, integers) are 4 or 8 bytes, and their first
// byte is 0x80 or more for every value >= 0 (or they hold control bytes);
// anything else is taken for text.  A tree that only reads back in order
// with the other pad byte settles the question.
KeyType GuessKeyType(cdx::CdxStore* store, cdx::Tree* tree) {
  // First tries a read with the pad already set on the tree. If that read succeeds, only the
  // entries of the first leaf are looked at.
  cdx::Position pos;
  if (store->First(*tree, &pos).ok()) {
    // An empty tag gives no evidence either way, so it is taken for text.
    if (!pos.valid()) return KeyType::kCharacter;
    if (tree->key_length != 4 && tree->key_length != 8) {
      return KeyType::kCharacter;
    }
    for (const cdx::NodeEntry& e : pos.node->entries) {
      // For example, an 8-byte key whose first byte is 0xC0 marks the tag binary right away, as
      // does any byte below 0x20 anywhere in a key.
      if (static_cast<uint8_t>(e.key[0]) >= 0x80) return KeyType::kBinary;
      for (char c : e.key) {
        if (static_cast<uint8_t>(c) < 0x20) return KeyType::kBinary;
      }
    }
    return KeyType::kCharacter;
  }
  // The read with the blank pad failed, so NUL padding is tried; if that reads cleanly the keys
  // are binary, and otherwise the blank pad is restored. Both errors are dropped here.
  store->SetPad(tree, 0x00);
  if (store->First(*tree, &pos).ok()) return KeyType::kBinary;
  store->SetPad(tree, 0x20);
  return KeyType::kCharacter;
}

}  // namespace

Status IndexBag::Open(std::unique_ptr<File> file, bool read_only,
                      std::unique_ptr<IndexBag>* bag) {
  if (!file) return Status::InvalidArgument("order bag", "no file given");
  std::unique_ptr<IndexBag> b(new IndexBag());
  State& st = *b->state_;
  st.name = file->name();
  // A bag is read-only when the caller asks for it or when the file itself is read-only; changes
  // test only read_only_.
  b->read_only_ = read_only || file->read_only();
  st.store = std::make_unique<cdx::CdxStore>(std::move(file), b->read_only_);
  cdx::CdxStore& store = *st.store;
  RETURN_IF_ERROR(store.Init());
  cdx::IndexHeader dir_header;
  // The tag directory is itself a tree whose header sits at offset 0, with blank-padded name keys.
  RETURN_IF_ERROR(store.OpenIndex(0, ' ', &dir_header, &st.dir));

  // The directory lists (name, header offset) pairs in name order.
  struct Listed {
    std::string dir_key;
    uint32_t header;
  };
  std::vector<Listed> listed;
  cdx::Position pos;
  RETURN_IF_ERROR(store.First(st.dir, &pos));
  while (pos.valid()) {
    // Each directory entry holds the tag's stored name as its key and the offset of the tag's
    // header in place of a record number.
    listed.push_back({pos.entry().key.str(), pos.entry().recno});
    RETURN_IF_ERROR(store.Next(st.dir, &pos));
  }
  // Sorting by header offset puts tags_ in file order, which is the order the header documents for
  // tags(), rather than name order. It also puts equal offsets side by side, so comparing
  // neighbours catches every duplicate.
  std::sort(listed.begin(), listed.end(),
            [](const Listed& a, const Listed& b) { return a.header < b.header; });
  for (size_t i = 0; i < listed.size(); ++i) {
    // The name is trimmed and upper-cased here, so FindTag and VerifyDirectory compare names in
    // the same form; the raw key is kept in dir_key for DropIndex.
    const std::string name = internal::UpperName(TrimName(listed[i].dir_key));
    if (listed[i].header == 0 ||
        (i > 0 && listed[i].header == listed[i - 1].header)) {
      return Status::Corruption(st.name, "tag directory entry '" + name +
                                             "' points at a header in use");
    }
    if (name.empty()) {
      return Status::Corruption(st.name, "tag directory holds an empty name");
    }
    cdx::IndexHeader h;
    State::Tag tag;
    // The tree is opened with the blank pad; GuessKeyType may change the pad while it probes, and
    // the next SetPad fixes the pad to match the guess.
    RETURN_IF_ERROR(store.OpenIndex(listed[i].header, ' ', &h, &tag.tree));
    tag.id = st.next_id++;
    tag.dir_key = listed[i].dir_key;
    TagInfo info;
    info.name = name;
    info.key_expression = h.key_expression;
    info.for_expression = h.for_expression;
    info.descending = h.descending;
    info.unique = (h.options & cdx::kOptionUnique) != 0;
    info.key_length = h.key_length;
    info.key_type = GuessKeyType(&store, &tag.tree);
    store.SetPad(&tag.tree, PadByte(info.key_type));
    // The key type is only a guess until the table layer calls SetKeyType.
    info.key_type_known = false;
    b->tags_.push_back(std::move(info));
    st.tags.push_back(std::move(tag));
  }
  *bag = std::move(b);
  return Status::OK();
}

Status IndexBag::Create(std::unique_ptr<File> file,
                        std::unique_ptr<IndexBag>* bag) {
  if (!file) return Status::InvalidArgument("order bag", "no file given");
  if (file->read_only()) {
    return Status::InvalidArgument(file->name(),
                                   "cannot create a bag in a read-only file");
  }
  std::unique_ptr<IndexBag> b(new IndexBag());
  State& st = *b->state_;
  st.name = file->name();
  st.store = std::make_unique<cdx::CdxStore>(std::move(file), false);
  RETURN_IF_ERROR(st.store->Init());
  RETURN_IF_ERROR(st.store->InitEmptyBag(kDirectoryKeyLength));
  // The directory tree matches the one Open builds: header at offset 0, kDirectoryKeyLength-byte
  // keys, blank pad.
  st.dir = cdx::Tree{0, kDirectoryKeyLength, ' '};
  *bag = std::move(b);
  return Status::OK();
}

int IndexBag::FindTag(std::string_view name) const {
  // The wanted name is normalized like the stored names, so "idx  " and "IDX" find the same tag.
  // An empty name never matches, because Open and CheckNewTag both refuse empty names.
  const std::string wanted = internal::UpperName(TrimName(name));
  for (size_t i = 0; i < tags_.size(); ++i) {
    if (tags_[i].name == wanted) return static_cast<int>(i);
  }
  return -1;
}

Status IndexBag::SetKeyType(int tag, KeyType type) {
  RETURN_IF_ERROR(CheckTag(tag));
  RETURN_IF_ERROR(KeyTypeFits(type, tags_[tag].key_length, tags_[tag].name));
  // Only the pad held in memory changes; nothing is written to the file.
  state_->store->SetPad(&state_->tags[tag].tree, PadByte(type));
  tags_[tag].key_type = type;
  tags_[tag].key_type_known = true;
  return Status::OK();
}

Status IndexBag::CheckNewTag(const TagSpec& spec, std::string* stored_name) const {
  RETURN_IF_ERROR(Usable());
  if (read_only_) {
    return Status::InvalidArgument(state_->name, "bag is opened read-only");
  }
  const std::string name = internal::UpperName(spec.name);
  const std::string what = "tag " + name;
  if (!ValidTagName(name)) {
    return Status::InvalidArgument(
        what, "a tag name is 1 to 10 letters, digits or '_', not starting "
              "with a digit");
  }
  // An opened bag takes its directory key length from the file, so it may be shorter than
  // kDirectoryKeyLength even when the name passes ValidTagName.
  if (name.size() > static_cast<size_t>(state_->dir.key_length)) {
    return Status::InvalidArgument(what, "name is longer than the bag's "
                                         "directory keys");
  }
  if (FindTag(name) >= 0) {
    return Status::InvalidArgument(what, "the bag already has a tag of that "
                                         "name; delete it first");
  }
  if (spec.key_length < 1 || spec.key_length > kMaxKeyLength) {
    return Status::InvalidArgument(
        what, "key length " + std::to_string(spec.key_length) +
                  " is not in 1.." + std::to_string(kMaxKeyLength));
  }
  RETURN_IF_ERROR(KeyTypeFits(spec.key_type, spec.key_length, name));
  // NULs are refused in both expressions, and the two texts plus 2 bytes must fit in kPoolSize; an
  // empty FOR expression is allowed.
  if (spec.key_expression.empty() ||
      spec.key_expression.find('\0') != std::string::npos ||
      spec.for_expression.find('\0') != std::string::npos ||
      spec.key_expression.size() + spec.for_expression.size() + 2 >
          static_cast<size_t>(cdx::kPoolSize)) {
    return Status::InvalidArgument(
        what, "the key and FOR expressions must be non-empty text of at "
              "most 510 bytes together");
  }
  *stored_name = name;
  return Status::OK();
}

Status IndexBag::AddTag(const TagSpec& spec, std::vector<IndexEntry> entries) {
  std::string name;
  RETURN_IF_ERROR(CheckNewTag(spec, &name));
  // The entries are in memory already: one run holds them all, so nothing
  // is spilled.
  SortLimits limits;
  // The run is sized to hold every entry, so the sorter never needs a spill file; that is why an
  // empty spill path is passed below.
  limits.run_bytes =
      std::max(limits.run_bytes, entries.size() * cdx::KeySorter::BytesPerPair(spec.key_length));
  TagBuilder builder(spec, PosixFileSystem(), std::string(), limits);
  for (const IndexEntry& e : entries) RETURN_IF_ERROR(builder.Add(e.key, e.recno));
  // Swapping with an empty vector frees the entries' memory now, since the sorter holds its own
  // copies while the tree is built.
  std::vector<IndexEntry>().swap(entries);
  return AddTag(&builder);
}

Status IndexBag::AddTag(TagBuilder* builder) {
  cdx::KeySorter& sorter = *builder->sorter_;
  // The guard discards the sorter on every return path, including a CheckNewTag refusal, so the
  // builder is used up whatever the outcome.
  struct UseUp {
    cdx::KeySorter& sorter;
    ~UseUp() { sorter.Discard(); }
  } use_up{sorter};
  const TagSpec& spec = builder->spec();
  std::string name;
  RETURN_IF_ERROR(CheckNewTag(spec, &name));
  // The name is checked before sorting, so a bad spec fails before any sort work is done.
  RETURN_IF_ERROR(sorter.Finish());

  cdx::IndexHeader header;
  header.key_length = spec.key_length;
  // Every tag this code writes is marked compact and compound; the unique and FOR flags follow the
  // spec.
  header.options = cdx::kOptionCompact | cdx::kOptionCompound;
  if (spec.unique) header.options |= cdx::kOptionUnique;
  if (!spec.for_expression.empty()) header.options |= cdx::kOptionFor;
  header.descending = spec.descending;
  header.key_expression = spec.key_expression;
  header.for_expression = spec.for_expression;

  State::Tag tag;
  tag.tree.pad = PadByte(spec.key_type);
  // The directory key is the name encoded to the directory's key length, so it is stored the same
  // way Open reads it back.
  tag.dir_key = EncodeCharacterKey(name, state_->dir.key_length);
  // The tree is written through AddIndex first; tags_ and state_->tags grow only after it
  // succeeds, so a failure leaves the bag's list of tags unchanged.
  RETURN_IF_ERROR(state_->store->AddIndex(state_->dir, tag.dir_key, header,
                                          &sorter, &tag.tree));
  tag.id = state_->next_id++;
  TagInfo info;
  info.name = name;
  info.key_expression = spec.key_expression;
  info.for_expression = spec.for_expression;
  info.descending = spec.descending;
  info.unique = spec.unique;
  info.key_length = spec.key_length;
  info.key_type = spec.key_type;
  info.key_type_known = true;
  tags_.push_back(std::move(info));
  state_->tags.push_back(std::move(tag));
  return Status::OK();
}

// TagBuilder ------------------------------------------------------------------

TagBuilder::TagBuilder(const TagSpec& spec, FileSystem* fs, std::string spill_path,
                       const SortLimits& limits)
    : spec_(spec),
      sorter_(std::make_unique<cdx::KeySorter>(
          std::clamp(spec.key_length, 0, kMaxKeyLength), spec.unique, fs,
          std::move(spill_path), limits.run_bytes, limits.merge_ways)) {}

// Defaulted here, where cdx::KeySorter is a complete type, so that the unique_ptr can delete it.
TagBuilder::~TagBuilder() = default;

Status TagBuilder::Add(std::string_view key, uint32_t recno) {
  // These checks match Insert: a record number of 0 is refused, and so is a key whose length
  // differs from the spec.
  if (key.size() != static_cast<size_t>(spec_.key_length) || recno == 0) {
    return Status::InvalidArgument(
        "tag " + internal::UpperName(spec_.name), "every key must be " + std::to_string(spec_.key_length) +
                                        " bytes with a record number from 1");
  }
  return sorter_->Add(key, recno);
}

uint64_t TagBuilder::runs_spilled() const { return sorter_->runs_written(); }

std::string SpillPathBeside(const std::string& bag_path) {
  // The counter goes up on every call, so two builds in one process get different names; for
  // example, the second call for "data/a.cdx" in process 42 gives "data/a.cdx.42-2.sort.tmp".
  static uint64_t builds = 0;
  return bag_path + "." + std::to_string(::getpid()) + "-" + std::to_string(++builds) +
         ".sort.tmp";
}

Status IndexBag::DeleteTag(int tag) {
  RETURN_IF_ERROR(CheckTag(tag));
  if (read_only_) {
    return Status::InvalidArgument(state_->name, "bag is opened read-only");
  }
  const State::Tag& t = state_->tags[tag];
  // DropIndex removes the directory entry and the tree; only after it succeeds are both parallel
  // vectors shortened at the same index. Every later tag's number drops by one.
  RETURN_IF_ERROR(state_->store->DropIndex(state_->dir, t.dir_key, t.tree));
  tags_.erase(tags_.begin() + tag);
  state_->tags.erase(state_->tags.begin() + tag);
  return Status::OK();
}

Status IndexBag::Insert(int tag, std::string_view key, uint32_t recno,
                        bool* added) {
  bool dummy;
  // With no place given, the result goes to a local variable, so the flag can always be written.
  if (added == nullptr) added = &dummy;
  *added = false;
  RETURN_IF_ERROR(CheckTag(tag));
  if (read_only_) {
    return Status::InvalidArgument(state_->name, "bag is opened read-only");
  }
  const TagInfo& info = tags_[tag];
  if (key.size() != static_cast<size_t>(info.key_length) || recno == 0) {
    return Status::InvalidArgument(
        "tag " + info.name, "a key must be " +
                                std::to_string(info.key_length) +
                                " bytes with a record number from 1");
  }
  const cdx::Tree& tree = state_->tags[tag].tree;
  // For a unique tag a seek with record number 0 lands on the first pair with this key value, if
  // any; when one exists nothing is added and *added stays false.
  if (info.unique) {
    cdx::Position pos;
    RETURN_IF_ERROR(state_->store->Seek(tree, key, 0, false, &pos));
    if (pos.valid() && pos.entry().key == key) return Status::OK();
  }
  return state_->store->Insert(tree, key, recno, added);
}

Status IndexBag::Delete(int tag, std::string_view key, uint32_t recno,
                        bool* removed) {
  bool dummy;
  if (removed == nullptr) removed = &dummy;
  *removed = false;
  RETURN_IF_ERROR(CheckTag(tag));
  if (read_only_) {
    return Status::InvalidArgument(state_->name, "bag is opened read-only");
  }
  if (key.size() != static_cast<size_t>(tags_[tag].key_length)) {
    return Status::InvalidArgument(
        "tag " + tags_[tag].name,
        "a key must be " + std::to_string(tags_[tag].key_length) + " bytes");
  }
  return state_->store->Remove(state_->tags[tag].tree, key, recno, removed);
}

Status IndexBag::ApplyBatch(int tag, KeyBatch* batch) {
  // The guard empties the batch on every return, including the refusals below, as the header
  // promises.
  struct Emptied {
    KeyBatch* batch;
    ~Emptied() { batch->Clear(); }
  } emptied{batch};
  RETURN_IF_ERROR(CheckTag(tag));
  if (read_only_) {
    return Status::InvalidArgument(state_->name, "bag is opened read-only");
  }
  const TagInfo& info = tags_[tag];
  if (info.unique) {
    return Status::InvalidArgument("tag " + info.name,
                                   "changes of a unique tag are applied one by one");
  }
  if (batch->key_length() != info.key_length) {
    return Status::InvalidArgument(
        "tag " + info.name, "a key must be " + std::to_string(info.key_length) + " bytes");
  }
  // The store applies the changes in one ordered pass, so the batch is sorted here first.
  batch->Sort();
  return state_->store->ApplySorted(state_->tags[tag].tree, *batch);
}

Status IndexBag::NewCursor(int tag, std::unique_ptr<IndexCursor>* cursor) {
  RETURN_IF_ERROR(CheckTag(tag));
  // The cursor stores the tag's id and not its number, so a later DeleteTag of an earlier tag does
  // not move it to a different tag.
  cursor->reset(new IndexCursor(this, state_->tags[tag].id));
  return Status::OK();
}

Status IndexBag::CountEntries(int tag, uint64_t* count) {
  RETURN_IF_ERROR(CheckTag(tag));
  *count = 0;
  const cdx::Tree& tree = state_->tags[tag].tree;
  cdx::Position pos;
  RETURN_IF_ERROR(state_->store->First(tree, &pos));
  while (pos.valid()) {
    *count += pos.node->entries.size() - static_cast<size_t>(pos.index);
    pos.index = static_cast<int>(pos.node->entries.size()) - 1;
    RETURN_IF_ERROR(state_->store->Next(tree, &pos));
  }
  return Status::OK();
}

Status IndexBag::Verify(int tag, TagStats* stats) {
  RETURN_IF_ERROR(CheckTag(tag));
  TagStats local;
  if (stats == nullptr) stats = &local;
  *stats = TagStats{};
  return state_->store->Verify(state_->tags[tag].tree, &stats->depth,
                               &stats->nodes, &stats->entries);
}

Status IndexBag::CheckShape(int tag, uint64_t* entries) {
  RETURN_IF_ERROR(CheckTag(tag));
  return state_->store->CheckShape(state_->tags[tag].tree, entries);
}

Status IndexBag::VerifyDirectory() {
  RETURN_IF_ERROR(Usable());
  TagStats stats;
  RETURN_IF_ERROR(state_->store->Verify(state_->dir, &stats.depth, &stats.nodes,
                                        &stats.entries));
  std::set<std::string> names;
  for (const TagInfo& t : tags_) {
    // tags_ holds trimmed, upper-cased names, so directory keys that differ only in case or pad
    // count as the same name here.
    if (!names.insert(t.name).second) {
      return Status::Corruption(state_->name, "tag directory lists the name " + t.name + " twice");
    }
  }
  return Status::OK();
}

Status IndexBag::Flush() {
  RETURN_IF_ERROR(Usable());
  return state_->store->Flush(true);
}

Status IndexBag::Close() {
  RETURN_IF_ERROR(Usable());
  // The bag is marked closed only after the flush succeeds; when the flush fails the bag stays
  // open, so Flush() or Close() can be tried again.
  RETURN_IF_ERROR(state_->store->Flush(true));
  state_->closed = true;
  state_->store.reset();  // releases the file and its lock
  return Status::OK();
}

// IndexCursor ----------------------------------------------------------------

IndexCursor::IndexCursor(IndexBag* bag, uint64_t tag_id)
    : bag_(bag), tag_id_(tag_id), impl_(std::make_unique<Impl>()) {}

IndexCursor::~IndexCursor() = default;

Status IndexCursor::Prepare(int* tag, bool* exact) {
  RETURN_IF_ERROR(bag_->Usable());
  const auto& tags = bag_->state_->tags;
  *tag = -1;
  for (size_t i = 0; i < tags.size(); ++i) {
    // Looks the tag up by id on each call, because the tag's number may have changed since the
    // cursor was made.
    if (tags[i].id == tag_id_) *tag = static_cast<int>(i);
  }
  if (*tag < 0) {
    return Status::InvalidArgument(bag_->state_->name,
                                   "the cursor's tag was deleted");
  }
  *exact = true;
  cdx::CdxStore& store = *bag_->state_->store;
  const cdx::Tree& tree = tags[*tag].tree;
  // The position is found again when the tree's version moved or the stored position is invalid.
  // The seek finds (key_, recno_) or the first pair above it, and exact reports which.
  if (valid_ &&
      (impl_->version != store.version(tree) || !impl_->pos.valid())) {
    // The tree changed: find the current entry again (or where it was).
    RETURN_IF_ERROR(store.Seek(tree, key_, recno_, false, &impl_->pos));
    *exact = impl_->pos.valid() && impl_->pos.entry().key == key_ &&
             impl_->pos.entry().recno == recno_;
    // The version is recorded again, so the next move does not seek again unless the tree changes
    // once more.
    impl_->version = store.version(tree);
  }
  return Status::OK();
}

uint32_t IndexCursor::RecnoAhead(int k) const {
  const cdx::Position& pos = impl_->pos;
  if (!valid_ || !pos.valid()) return 0;
  const std::vector<cdx::NodeEntry>& entries = pos.node->entries;
  // The position's node is held, so it is the leaf as the cursor saw it
  // even if the tag changed since; a changed tag only makes the guess
  // stale, which costs a wasted read-ahead and nothing else.
  int at = pos.index;
  // The tag's number is looked up by id to learn its direction. For example, at index 3 with k 2
  // the result comes from index 5 in an ascending tag and index 1 in a descending one.
  for (const auto& t : bag_->state_->tags) {
    if (t.id == tag_id_) {
      at += bag_->tags_[static_cast<size_t>(&t - bag_->state_->tags.data())].descending ? -k : k;
      break;
    }
  }
  // Only the current leaf is looked at; a target outside it gives 0 rather than reading another
  // node.
  if (at < 0 || static_cast<size_t>(at) >= entries.size()) return 0;
  return entries[static_cast<size_t>(at)].recno;
}

void IndexCursor::Settle(int tag, bool forward_end) {
  const cdx::Position& pos = impl_->pos;
  // The version is taken right after every move, so Prepare can tell a later change of the tree
  // from this position.
  impl_->version = bag_->state_->store->version(bag_->state_->tags[tag].tree);
  if (pos.valid()) {
    valid_ = true;
    eof_ = bof_ = false;
    key_ = pos.entry().key;
    recno_ = pos.entry().recno;
  } else {
    valid_ = false;
    // forward_end chooses which flag an off-end position sets: eof for moves toward the end, bof
    // for Prev.
    eof_ = forward_end;
    bof_ = !forward_end;
    key_.clear();
    recno_ = 0;
  }
}

// A failed move leaves the cursor on no entry, so that nothing is read
// from a half-made position afterwards.
#define CURSOR_RETURN_IF_ERROR(expr) \
  do {                               \
    Status _s = (expr);              \
    if (!_s.ok()) return Fail(_s);   \
  } while (0)

Status IndexCursor::Fail(const Status& s) {
  // Clears the position and every flag, so Valid(), eof() and bof() are all false after a failed
  // move.
  impl_->pos = cdx::Position{};
  valid_ = eof_ = bof_ = false;
  key_.clear();
  recno_ = 0;
  return s;
}

namespace {

// One step back in storage order; from "past the end" that is the last
// entry.
Status StorageBack(cdx::CdxStore& store, const cdx::Tree& tree,
                   cdx::Position* pos) {
  // An invalid position is taken as "past the end", so one step back from it is the last entry.
  if (!pos->valid()) return store.Last(tree, pos);
  return store.Prev(tree, pos);
}

}  // namespace

Status IndexCursor::First() {
  int tag;
  bool exact;
  CURSOR_RETURN_IF_ERROR(Prepare(&tag, &exact));
  cdx::CdxStore& store = *bag_->state_->store;
  const cdx::Tree& tree = bag_->state_->tags[tag].tree;
  // A descending tag walks storage order in reverse, so its first entry is the last one stored.
  const bool desc = bag_->tags_[tag].descending;
  CURSOR_RETURN_IF_ERROR(desc ? store.Last(tree, &impl_->pos)
                       : store.First(tree, &impl_->pos));
  Settle(tag, true);
  // An empty tag sets eof through Settle and bof here, so both are true.
  if (!valid_) bof_ = true;  // an empty tag is at both ends
  return Status::OK();
}

Status IndexCursor::Last() {
  int tag;
  bool exact;
  CURSOR_RETURN_IF_ERROR(Prepare(&tag, &exact));
  cdx::CdxStore& store = *bag_->state_->store;
  const cdx::Tree& tree = bag_->state_->tags[tag].tree;
  const bool desc = bag_->tags_[tag].descending;
  CURSOR_RETURN_IF_ERROR(desc ? store.First(tree, &impl_->pos)
                       : store.Last(tree, &impl_->pos));
  Settle(tag, true);
  // Settle was passed true, so an empty tag also has eof set; together with this line both flags
  // are true.
  if (!valid_) bof_ = true;
  return Status::OK();
}

Status IndexCursor::Next() {
  if (!valid_) {
    return Status::InvalidArgument(bag_->state_->name,
                                   "cursor is not on an entry");
  }
  int tag;
  bool exact;
  CURSOR_RETURN_IF_ERROR(Prepare(&tag, &exact));
  cdx::CdxStore& store = *bag_->state_->store;
  const cdx::Tree& tree = bag_->state_->tags[tag].tree;
  if (bag_->tags_[tag].descending) {
    // A relocated position is the first pair above the old one; one step
    // back gives the pair below it either way.
    CURSOR_RETURN_IF_ERROR(exact ? store.Prev(tree, &impl_->pos)
                          : StorageBack(store, tree, &impl_->pos));
  } else if (exact) {
    // When not exact, the position found again is already the first pair above the old one, which
    // is the next entry in ascending order, so it is not moved.
    CURSOR_RETURN_IF_ERROR(store.Next(tree, &impl_->pos));
  }
  Settle(tag, true);
  return Status::OK();
}

Status IndexCursor::Prev() {
  if (!valid_) {
    return Status::InvalidArgument(bag_->state_->name,
                                   "cursor is not on an entry");
  }
  int tag;
  bool exact;
  CURSOR_RETURN_IF_ERROR(Prepare(&tag, &exact));
  cdx::CdxStore& store = *bag_->state_->store;
  const cdx::Tree& tree = bag_->state_->tags[tag].tree;
  if (!bag_->tags_[tag].descending) {
    // Mirrors Next: an ascending tag steps back in storage order, and a descending one steps
    // forward unless the position found again already lies past the old pair.
    CURSOR_RETURN_IF_ERROR(exact ? store.Prev(tree, &impl_->pos)
                          : StorageBack(store, tree, &impl_->pos));
  } else if (exact) {
    CURSOR_RETURN_IF_ERROR(store.Next(tree, &impl_->pos));
  }
  Settle(tag, false);
  return Status::OK();
}

namespace {

// A seek key may be a prefix of the tag's keys, never longer than them.
Status CheckSeekKey(const TagInfo& info, std::string_view key) {
  // A key as long as the key length is allowed and compares the whole key.
  if (key.size() <= static_cast<size_t>(info.key_length)) return Status::OK();
  return Status::InvalidArgument("tag " + info.name,
                                 "seek key is longer than the key length " +
                                     std::to_string(info.key_length));
}

}  // namespace

Status IndexCursor::Seek(std::string_view key, bool* found) {
  int tag;
  bool exact;
  *found = false;
  CURSOR_RETURN_IF_ERROR(Prepare(&tag, &exact));
  const TagInfo& info = bag_->tags_[tag];
  if (Status s = CheckSeekKey(info, key); !s.ok()) return s;
  cdx::CdxStore& store = *bag_->state_->store;
  const cdx::Tree& tree = bag_->state_->tags[tag].tree;
  const size_t rest = static_cast<size_t>(info.key_length) - key.size();
  cdx::Position& pos = impl_->pos;
  if (!info.descending) {
    // Padding with NUL gives the lowest full key with this prefix; for example, with key length 6
    // the key "AB" becomes "AB" plus four NULs, and the seek lands on the first pair at or above
    // it.
    const std::string low = std::string(key) + std::string(rest, '\0');
    CURSOR_RETURN_IF_ERROR(store.Seek(tree, low, 0, false, &pos));
  } else {
    // Padding with 0xFF and seeking with the highest record number lands above every pair that
    // starts with the prefix; one step back then gives the largest pair at or below it, which
    // comes first in descending order.
    const std::string high = std::string(key) + std::string(rest, '\xFF');
    CURSOR_RETURN_IF_ERROR(store.Seek(tree, high, 0xFFFFFFFF, true, &pos));
    CURSOR_RETURN_IF_ERROR(StorageBack(store, tree, &pos));
  }
  *found = pos.valid() && StartsWith(pos.entry().key, key);
  Settle(tag, true);
  return Status::OK();
}

Status IndexCursor::SeekLast(std::string_view key, bool* found) {
  int tag;
  bool exact;
  *found = false;
  CURSOR_RETURN_IF_ERROR(Prepare(&tag, &exact));
  const TagInfo& info = bag_->tags_[tag];
  if (Status s = CheckSeekKey(info, key); !s.ok()) return s;
  cdx::CdxStore& store = *bag_->state_->store;
  const cdx::Tree& tree = bag_->state_->tags[tag].tree;
  const size_t rest = static_cast<size_t>(info.key_length) - key.size();
  cdx::Position& pos = impl_->pos;
  if (!info.descending) {
    // The last match is just before the first entry above every match.
    const std::string high = std::string(key) + std::string(rest, '\xFF');
    CURSOR_RETURN_IF_ERROR(store.Seek(tree, high, 0xFFFFFFFF, true, &pos));
    // The step back is tried on a copy, so that without a match pos stays on the first pair at or
    // above the key, which is where Seek would land.
    cdx::Position before = pos;
    CURSOR_RETURN_IF_ERROR(StorageBack(store, tree, &before));
    if (before.valid() && StartsWith(before.entry().key, key)) {
      pos = before;
      *found = true;
    }
  } else {
    // In descending order the last match is the smallest one stored.
    const std::string low = std::string(key) + std::string(rest, '\0');
    CURSOR_RETURN_IF_ERROR(store.Seek(tree, low, 0, false, &pos));
    if (pos.valid() && StartsWith(pos.entry().key, key)) {
      *found = true;
    } else {
      // Without a match, one step back from the first pair at or above the key gives the largest
      // pair below it, the same place a descending Seek would land.
      CURSOR_RETURN_IF_ERROR(StorageBack(store, tree, &pos));
    }
  }
  Settle(tag, true);
  return Status::OK();
}

Status IndexCursor::SeekEntry(std::string_view key, uint32_t recno,
                              bool* found) {
  int tag;
  bool exact;
  *found = false;
  CURSOR_RETURN_IF_ERROR(Prepare(&tag, &exact));
  const TagInfo& info = bag_->tags_[tag];
  if (key.size() != static_cast<size_t>(info.key_length)) {
    return Status::InvalidArgument(
        "tag " + info.name,
        "key must be " + std::to_string(info.key_length) + " bytes");
  }
  cdx::CdxStore& store = *bag_->state_->store;
  const cdx::Tree& tree = bag_->state_->tags[tag].tree;
  cdx::Position& pos = impl_->pos;
  if (!info.descending) {
    // The full key and the record number are passed to the store, so the seek compares both and
    // lands on the exact pair when it is there.
    CURSOR_RETURN_IF_ERROR(store.Seek(tree, key, recno, false, &pos));
  } else {
    CURSOR_RETURN_IF_ERROR(store.Seek(tree, key, recno, true, &pos));
    // In a descending tag the seek lands above the pair, and one step back gives the pair itself,
    // or the largest pair below it when it is missing.
    CURSOR_RETURN_IF_ERROR(StorageBack(store, tree, &pos));
  }
  *found = pos.valid() && pos.entry().key == key && pos.entry().recno == recno;
  Settle(tag, true);
  return Status::OK();
}

}  // namespace rt::tables
