// Block store and B+-tree operations of the order-bag engine.
#include "runtime/tables/cdx_store.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>

namespace rt::tables::cdx {
namespace {

// Clean decoded nodes kept in memory.  Dirty nodes are kept until written,
// and written back early once there are more than kMaxDirtyNodes of them.
constexpr size_t kCacheNodes = 2048;
// WriteBack() is triggered from Changed() once dirty_count_ exceeds this. Dirty nodes are not on
// the LRU list, so this count is the only limit on how many of them stay in memory.
constexpr size_t kMaxDirtyNodes = 2048;
// Blocks gathered into one write.
constexpr size_t kWriteRun = 128;
// Owner mark of a free block in the cache (no header lies at this offset).
constexpr uint32_t kFreeOwner = 0xFFFFFFFF;
// Largest file the 32-bit block pointers can address.
constexpr uint64_t kMaxFileSize = 0xFFFFFE00;

// The result has the sign of ComparePairs with the entry first: negative when the entry sorts
// before (key, recno), zero on an exact match of both key and record number.
int CompareToEntry(const NodeEntry& e, std::string_view key, uint32_t recno) {
  return ComparePairs(e.key, e.recno, key, recno);
}

// Index of the first entry whose pair is >= (key, recno), or > it when
// `strict`; entries.size() when there is none.
size_t LowerBound(const std::vector<NodeEntry>& entries, std::string_view key,
                  uint32_t recno, bool strict) {
  // Binary search over the sorted entries. Example with entries (a,1),(b,2),(b,5) and the pair
  // (b,2): the non-strict search ends at index 1, the equal entry. The strict search moves past
  // the equal entry and ends at index 2.
  size_t lo = 0, hi = entries.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const int c = CompareToEntry(entries[mid], key, recno);
    // In strict mode an equal entry counts as "before", so the search lands on the first entry
    // that is strictly greater.
    if (strict ? c <= 0 : c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// Collects encoded blocks and writes them as few large writes.
class RunWriter {
 public:
  // The writer does not own the file. Finish() must be called at the end, or the last run stays in
  // memory.
  explicit RunWriter(File* file) : file_(file) {}
  Status Add(uint64_t offset, const uint8_t* block) {
    // A buffered run is written out before a block that does not directly follow it (offset other
    // than start_ + buf_.size()), or once the run holds kWriteRun blocks. Each write therefore
    // covers one contiguous range of at most kWriteRun blocks.
    if (!buf_.empty() &&
        (offset != start_ + buf_.size() || buf_.size() >= kWriteRun * kBlockSize)) {
      RETURN_IF_ERROR(Finish());
    }
    // The first block of a new run fixes where the run starts.
    if (buf_.empty()) start_ = offset;
    buf_.insert(buf_.end(), block, block + kBlockSize);
    return Status::OK();
  }
  Status Finish() {
    if (buf_.empty()) return Status::OK();
    // On failure the buffer is kept and end_ is left as it was. A later Finish() retries the same
    // bytes, and callers do not count the blocks as written.
    Status s = file_->WriteAt(start_, buf_.data(), buf_.size());
    if (s.ok()) {
      // end_ only grows, so it is the highest byte offset reached by any successful write.
      end_ = std::max(end_, start_ + buf_.size());
      buf_.clear();
    }
    return s;
  }
  // End of the bytes written so far.
  uint64_t end() const { return end_; }

 private:
  // Not owned; the caller's file must outlive the writer.
  File* file_;
  // File offset of the first buffered block; meaningful only while buf_ is non-empty.
  uint64_t start_ = 0;
  uint64_t end_ = 0;
  // Encoded blocks of the current run, laid out back to back as they will lie in the file.
  std::vector<uint8_t> buf_;
};

}  // namespace

// Init() must run before any other call, because it reads the file size that every bounds check
// depends on.
CdxStore::CdxStore(std::unique_ptr<File> file, bool read_only)
    : file_(std::move(file)), read_only_(read_only) {}

CdxStore::~CdxStore() = default;

// Only corruption statuses are rewritten to carry the store's name. Any other status, OK included,
// is returned unchanged, so callers can wrap every result with it.
Status CdxStore::Corrupt(const Status& s) const {
  if (!s.IsCorruption()) return s;
  return Status::Corruption(name(), s.message());
}

// Builds a corruption status that names this store.
Status CdxStore::Corrupt(const std::string& why) const {
  return Status::Corruption(name(), why);
}

// A tree that was never opened or registered has no state, and 0 is returned for its root.
uint32_t CdxStore::root_of(const Tree& tree) const {
  auto it = trees_.find(tree.header);
  return it == trees_.end() ? 0 : it->second.root;
}

// disk_size_ keeps the exact byte size, which bounds reads. file_end_ is rounded up to a whole
// block, which is where new blocks are appended.
Status CdxStore::Init() {
  RETURN_IF_ERROR(file_->Size(&disk_size_));
  // Example: a file of three blocks plus ten bytes gives file_end_ of four blocks, so a partial
  // last block is never handed out as a new node.
  file_end_ = (disk_size_ + kBlockSize - 1) / kBlockSize * kBlockSize;
  if (file_end_ > kMaxFileSize) {
    return Corrupt("file is larger than an index file can be");
  }
  return Status::OK();
}

// Discards every piece of in-memory state, then rewrites the file as one header whose root pointer
// is the empty leaf that follows it. The directory tree is then registered at header offset 0.
Status CdxStore::InitEmptyBag(int dir_key_length) {
  if (read_only_) return Status::InvalidArgument(name(), "bag is read-only");
  cache_.clear();
  lru_.clear();
  pending_.clear();
  trees_.clear();
  dirty_count_ = 0;
  free_head_ = 0;
  free_dirty_ = false;
  // Bumping the version makes state derived from the earlier contents look stale.
  ++version_;
  // The header and the root leaf share one buffer, so they go out in a single write.
  uint8_t buf[kHeaderSize + kBlockSize];
  IndexHeader header;
  header.root = kHeaderSize;
  header.key_length = dir_key_length;
  header.options = kOptionCompact | kOptionCompound | kOptionDirectory;
  EncodeHeader(header, buf);
  Node root;
  root.root = true;
  EncodeNode(root, dir_key_length, ' ', buf + kHeaderSize);
  // The sizes are zeroed right after the truncate. If the write that follows fails, the store
  // treats the file as empty rather than as the old contents.
  RETURN_IF_ERROR(file_->Truncate(0));
  disk_size_ = file_end_ = 0;
  RETURN_IF_ERROR(file_->WriteAt(0, buf, sizeof buf));
  // The new file is synced before its size is recorded and the directory tree is registered.
  RETURN_IF_ERROR(file_->Sync());
  disk_size_ = file_end_ = sizeof buf;
  // The directory tree's header lies at offset 0 and its root directly after the header, matching
  // header.root above. Its root is not marked dirty, because the header on disk already holds it.
  trees_[0] = TreeState{kHeaderSize, dir_key_length, ' ', false, ++version_};
  return Status::OK();
}

// Validates a header offset, decodes the header, and registers the tree's root, key length and
// pad. Nodes are read later on demand through Load().
Status CdxStore::OpenIndex(uint32_t offset, uint8_t pad, IndexHeader* header,
                           Tree* tree) {
  const std::string where = "index header at " + std::to_string(offset);
  // The header must start on a block boundary and lie wholly within the bytes the file holds.
  if (offset % kBlockSize != 0 || uint64_t(offset) + kHeaderSize > disk_size_) {
    return Corrupt(where + " lies outside the file");
  }
  uint8_t buf[kHeaderSize];
  Status s = file_->ReadExactly(offset, buf, kHeaderSize, "index header");
  if (!s.ok()) return Corrupt(s);
  s = DecodeHeader(buf, bounds(), header);
  if (!s.ok()) return Corrupt(where + ": " + s.message());
  // A root pointer into the header's own bytes would make the header be decoded as a node.
  if (header->root >= offset && header->root < offset + kHeaderSize) {
    return Corrupt(where + ": root pointer points into the header");
  }
  // Only the header at offset 0 supplies the free-list head, so only opening that header sets
  // free_head_.
  if (offset == 0) free_head_ = header->free_head;
  *tree = Tree{offset, header->key_length, pad};
  trees_[offset] =
      TreeState{header->root, header->key_length, pad, false, ++version_};
  return Status::OK();
}

// The pad is stored both in the caller's Tree and in the tree's state, whose version is bumped.
// Clean cached nodes of this tree are then dropped, so the next Load decodes them with the new
// pad.
void CdxStore::SetPad(Tree* tree, uint8_t pad) {
  tree->pad = pad;
  auto it = trees_.find(tree->header);
  if (it != trees_.end()) {
    it->second.pad = pad;
    it->second.changed = ++version_;
  }
  // Clean nodes were decoded with the old pad; read them again.
  for (auto l = lru_.begin(); l != lru_.end();) {
    auto c = cache_.find(*l);
    if (c != cache_.end() && c->second.owner == tree->header) {
      cache_.erase(c);
      l = lru_.erase(l);
    } else {
      ++l;
    }
  }
}

// Node access ----------------------------------------------------------------

Status CdxStore::ReadBlock(uint32_t offset, uint8_t* block) {
  // Checks against disk_size_, not file_end_. A block that has been allocated but not yet written
  // is therefore reported as lying past the end rather than read as garbage.
  if (uint64_t(offset) + kBlockSize > disk_size_) {
    return Corrupt("node at " + std::to_string(offset) +
                   " lies past the end of the file");
  }
  Status s = file_->ReadExactly(offset, block, kBlockSize, "index node");
  // A short read or a decode failure comes back as a corruption status naming the store; success
  // passes through.
  return Corrupt(s);
}

// Stores a freshly decoded node as a clean slot at the front of the LRU list, replacing any slot
// already at that offset. The returned pointer stays valid until the slot is erased from cache_.
CdxStore::Slot* CdxStore::Remember(uint32_t offset, std::shared_ptr<Node> node,
                                   uint32_t owner) {
  // operator[] creates the slot when the offset is new.
  Slot& slot = cache_[offset];
  slot.node = std::move(node);
  slot.owner = owner;
  slot.dirty = false;
  lru_.push_front(offset);
  slot.lru = lru_.begin();
  slot.in_lru = true;
  Evict();  // the new node is the most recent: it stays
  return &slot;
}

// Drops the least recently used clean nodes until at most kCacheNodes remain. Dirty slots are
// never on the list, so unwritten changes are never dropped. Callers holding a shared_ptr keep
// their copy of an evicted node alive.
void CdxStore::Evict() {
  while (lru_.size() > kCacheNodes) {
    cache_.erase(lru_.back());
    lru_.pop_back();
  }
}

// Read-only access. The caller gets its own reference, so the node outlives a later eviction of
// its slot.
Status CdxStore::GetNode(const Tree& tree, uint32_t offset,
                         std::shared_ptr<const Node>* node) {
  std::shared_ptr<Node>* held;
  RETURN_IF_ERROR(Load(tree, offset, &held));
  *node = *held;
  return Status::OK();
}

// Looks in three places in order: the current operation's pending copies (only while an operation
// runs), then the cache, then the file, whose decoded node is cached. Every place checks that the
// node belongs to `tree`, so a block shared by two trees, or one on the free list, is reported.
Status CdxStore::Load(const Tree& tree, uint32_t offset,
                      std::shared_ptr<Node>** node) {
  // Rejects offsets the file bounds say are not block starts.
  if (!bounds().Valid(offset)) {
    return Corrupt("node pointer " + std::to_string(offset) +
                   " is not a block of the file");
  }
  auto wrong_owner = [&] {
    return Corrupt("node at " + std::to_string(offset) +
                   " is reached from two trees, or is a free block");
  };
  // While an operation runs, its own modified or newly allocated copy must be seen instead of the
  // cached node.
  if (in_operation_) {
    auto p = pending_.find(offset);
    if (p != pending_.end()) {
      // A freed block carries kFreeOwner, so a tree that reaches it through a stale pointer lands
      // here.
      if (p->second.owner != tree.header) return wrong_owner();
      *node = &p->second.node;
      return Status::OK();
    }
  }
  auto c = cache_.find(offset);
  if (c != cache_.end()) {
    Slot& slot = c->second;
    if (slot.owner != tree.header) return wrong_owner();
    // A hit moves a clean slot to the front of the LRU list. Dirty slots are not on the list and
    // are not moved.
    if (slot.in_lru) lru_.splice(lru_.begin(), lru_, slot.lru);
    *node = &slot.node;
    return Status::OK();
  }
  uint8_t block[kBlockSize];
  // A cache miss costs one block read plus a full decode with this tree's key length and pad.
  RETURN_IF_ERROR(ReadBlock(offset, block));
  auto decoded = std::make_shared<Node>();
  Status s = DecodeNode(block, offset, tree.key_length, tree.pad, bounds(),
                        decoded.get());
  if (!s.ok()) return Corrupt(s);
  *node = &Remember(offset, std::move(decoded), tree.header)->node;
  return Status::OK();
}

// Operations -----------------------------------------------------------------

void CdxStore::Begin() {
  // Opens an all-or-nothing operation. Changes go into pending_ copies, and the free-list head,
  // file end and tree states are snapshotted so Abort() can restore them.
  in_operation_ = true;
  pending_.clear();
  snapshot_ = Snapshot{free_head_, free_dirty_, file_end_, trees_};
}

// Undoes an operation. Dropping pending_ discards every copied, allocated or freed node, because
// Mutable() never touches the cached originals. Restoring file_end_ gives back any blocks
// appended. Nodes read into the cache meanwhile stay, as clean copies of what is on disk.
void CdxStore::Abort() {
  pending_.clear();
  in_operation_ = false;
  free_head_ = snapshot_.free_head;
  free_dirty_ = snapshot_.free_dirty;
  file_end_ = snapshot_.file_end;
  trees_ = std::move(snapshot_.trees);
}

// A dirty slot is taken off the LRU list so Evict() cannot drop it before WriteBack(). It is
// counted only on its clean-to-dirty transition, so marking it twice leaves dirty_count_ exact.
void CdxStore::MarkDirty(Slot* slot) {
  if (slot->in_lru) {
    lru_.erase(slot->lru);
    slot->in_lru = false;
  }
  if (!slot->dirty) ++dirty_count_;
  slot->dirty = true;
}

// An unregistered tree reports the global version.
uint64_t CdxStore::version(const Tree& tree) const {
  auto it = trees_.find(tree.header);
  return it == trees_.end() ? version_ : it->second.changed;
}

// The tree's changed stamp becomes the new global version, since version_ + 1 equals version_
// after the increment.
void CdxStore::Changed(uint32_t header) {
  auto it = trees_.find(header);
  if (it != trees_.end()) it->second.changed = version_ + 1;
  ++version_;
  // Write back early so that a long run of changes keeps memory bounded.  A
  // failure here is not lost: the nodes stay dirty and Flush() reports it.
  if (dirty_count_ > kMaxDirtyNodes) (void)WriteBack();
}

// Moves every pending copy into its cache slot, freshly allocated blocks included, and marks it
// dirty. A freed block's slot takes kFreeOwner. The operation then ends, and the tree's version is
// bumped.
void CdxStore::Commit(uint32_t header) {
  for (auto& [offset, p] : pending_) {
    Slot& slot = cache_[offset];
    MarkDirty(&slot);
    slot.node = std::move(p.node);
    slot.owner = p.owner;
  }
  pending_.clear();
  in_operation_ = false;
  Changed(header);
}

// Fast path that edits a cached leaf directly, with no operation. *done stays false whenever the
// change could touch more than this leaf, and the caller then runs the full operation from the
// unchanged state. On return with *done true, *found tells whether the pair was there beforehand.
Status CdxStore::ChangeLeafInPlace(const Tree& tree, std::string_view key,
                                   uint32_t recno, bool insert, bool* found,
                                   bool* done) {
  *done = false;
  uint32_t offset;
  std::shared_ptr<Node>* held;
  // The held pointer is the cache slot's own shared_ptr, so the leaf can be edited where it lies.
  RETURN_IF_ERROR(DescendHeld(tree, key, recno, false, nullptr, &offset, &held));
  Node* leaf = held->get();
  const size_t pos = LowerBound(leaf->entries, key, recno, false);
  *found = pos < leaf->entries.size() &&
           CompareToEntry(leaf->entries[pos], key, recno) == 0;
  // Inserting a pair that is already there, or removing one that is absent, needs no change at
  // all.
  if (*found == insert) {
    *done = true;  // nothing to insert or to remove
    return Status::OK();
  }
  // A pair past the leaf's last one would raise its parents' bounds.
  if (insert && pos == leaf->entries.size()) return Status::OK();
  // Only a leaf that nothing but the cache holds (no cursor sees it) may
  // change where it lies.
  if (held->use_count() != 1) return Status::OK();
  const int kl = tree.key_length;
  if (insert) {
    LeafInsert(leaf, pos, NodeEntry{NodeKey(key), recno, 0}, kl, tree.pad);
    // The leaf would need a split, so the insertion is undone. The caller then finds the leaf
    // exactly as it was.
    if (NodeLeafBytes(*leaf, kl, tree.pad) > kLeafArea) {
      LeafErase(leaf, pos, kl, tree.pad);  // it needs a split
      return Status::OK();
    }
  } else {
    // A copy is kept so the entry can be put back at the same position if the removal has to go
    // the full way.
    NodeEntry gone = leaf->entries[pos];
    LeafErase(leaf, pos, kl, tree.pad);
    // A leaf written by another tool may still be too full for our
    // encoding after one pair less: the full operation splits it.
    if (leaf->entries.empty() || Underfull(tree, *leaf) ||
        NodeLeafBytes(*leaf, kl, tree.pad) > kLeafArea) {
      LeafInsert(leaf, pos, std::move(gone), kl, tree.pad);
      return Status::OK();
    }
  }
  // The slot exists, because DescendHeld outside an operation only returns cached nodes.
  MarkDirty(&cache_[offset]);
  Changed(tree.header);
  *done = true;
  return Status::OK();
}

// Gives the current operation a writable node. It is either the operation's existing copy or a new
// copy of the current node registered in pending_. The cached node is left untouched until
// Commit(). Every offset handed out is recorded in touched_ for FitAll().
Status CdxStore::Mutable(const Tree& tree, uint32_t offset, Node** node) {
  auto p = pending_.find(offset);
  if (p != pending_.end()) {
    // The same ownership check as Load(): pending nodes of another tree, and freed blocks, are not
    // handed out.
    if (p->second.owner != tree.header) {
      return Corrupt("node at " + std::to_string(offset) +
                     " is reached from two trees, or is a free block");
    }
    *node = p->second.node.get();
    return Status::OK();
  }
  std::shared_ptr<const Node> current;
  RETURN_IF_ERROR(GetNode(tree, offset, &current));
  auto copy = std::make_shared<Node>(*current);
  *node = copy.get();
  pending_[offset] = Pending{std::move(copy), tree.header};
  touched_.push_back(offset);
  return Status::OK();
}

// Takes a block from the free list when the list has one, otherwise appends a block at file_end_.
// The block gets an empty node of `kind` held as a pending node. A reused free block may be
// pending (freed in this operation), cached (freed by a committed change not yet written), or only
// on disk.
Status CdxStore::Allocate(const Tree& tree, Node::Kind kind, uint32_t* offset,
                          Node** node) {
  if (free_head_ != 0) {
    const uint32_t o = free_head_;
    std::shared_ptr<const Node> free_node;
    auto p = pending_.find(o);
    auto c = cache_.find(o);
    if (p != pending_.end()) {
      free_node = p->second.node;
    } else if (c != cache_.end()) {
      free_node = c->second.node;
    } else {
      if (!bounds().Valid(o)) return Corrupt("free-list head is not a block");
      uint8_t block[kBlockSize];
      RETURN_IF_ERROR(ReadBlock(o, block));
      auto decoded = std::make_shared<Node>();
      Status s = DecodeFreeBlock(block, o, bounds(), decoded.get());
      if (!s.ok()) return Corrupt(s);
      free_node = decoded;
    }
    // A head that does not decode as a free block means the free list is damaged; the block is not
    // reused.
    if (free_node->kind != Node::Kind::kFree) {
      return Corrupt("free list leads to a block in use at " +
                     std::to_string(o));
    }
    // Pops the head. free_dirty_ makes WriteBack() store the new head in the bag header.
    free_head_ = free_node->next_free;
    free_dirty_ = true;
    *offset = o;
  } else {
    // The block must end within kMaxFileSize so that its 32-bit offset stays valid.
    if (file_end_ + kBlockSize > kMaxFileSize) {
      return Status::IOError(name(), "index file would grow past 4 GB");
    }
    *offset = static_cast<uint32_t>(file_end_);
    file_end_ += kBlockSize;
  }
  // The reused block's previous contents are replaced by an empty node; nothing of the free-list
  // node carries over.
  auto fresh = std::make_shared<Node>();
  fresh->kind = kind;
  *node = fresh.get();
  pending_[*offset] = Pending{std::move(fresh), tree.header};
  touched_.push_back(*offset);
  return Status::OK();
}

// Pushes the block onto the in-memory free list as a pending free node that links to the previous
// head. The kFreeOwner mark makes any tree that still reaches the block fail in Load(). The block
// only becomes a free block on disk at WriteBack().
void CdxStore::Free(uint32_t offset) {
  auto node = std::make_shared<Node>();
  node->kind = Node::Kind::kFree;
  node->next_free = free_head_;
  pending_[offset] = Pending{std::move(node), kFreeOwner};
  free_head_ = offset;
  free_dirty_ = true;
}

// Joins the node's two neighbours to each other. The node's own links are left as they are, since
// it is about to be freed.
Status CdxStore::Unlink(const Tree& tree, uint32_t offset) {
  std::shared_ptr<const Node> node;
  RETURN_IF_ERROR(GetNode(tree, offset, &node));
  Node* n;
  if (node->left != kNoSibling) {
    RETURN_IF_ERROR(Mutable(tree, node->left, &n));
    n->right = node->right;
  }
  if (node->right != kNoSibling) {
    RETURN_IF_ERROR(Mutable(tree, node->right, &n));
    n->left = node->left;
  }
  return Status::OK();
}

// Only the in-memory state changes. WriteBack() later stores the new root pointer in the header,
// and Abort() undoes it through the snapshot of trees_.
void CdxStore::SetRoot(const Tree& tree, uint32_t root) {
  TreeState& state = trees_[tree.header];
  state.root = root;
  state.root_dirty = true;
}

// Reading --------------------------------------------------------------------

Status CdxStore::Descend(const Tree& tree, std::string_view key,
                         uint32_t recno, bool strict,
                         std::vector<PathStep>* path, uint32_t* leaf,
                         std::shared_ptr<const Node>* node) {
  // Const view of the leaf that DescendHeld reaches.
  std::shared_ptr<Node>* held;
  RETURN_IF_ERROR(DescendHeld(tree, key, recno, strict, path, leaf, &held));
  *node = *held;
  return Status::OK();
}

// Walks from the root, at each interior node following the child of the first entry whose bound is
// >= the pair (> when strict). A pair above every bound goes to the last child. Example: bounds
// (c,4) and (m,9) with the pair (z,1) give index 2, which is clamped to 1, the child under (m,9).
Status CdxStore::DescendHeld(const Tree& tree, std::string_view key,
                             uint32_t recno, bool strict,
                             std::vector<PathStep>* path, uint32_t* leaf,
                             std::shared_ptr<Node>** node) {
  uint32_t offset = root_of(tree);
  for (int depth = 0;; ++depth) {
    // A cycle of child pointers would loop forever, so the walk gives up past kMaxDepth levels.
    if (depth > kMaxDepth) {
      return Corrupt("tree is deeper than " + std::to_string(kMaxDepth) +
                     " levels (a cycle of child pointers?)");
    }
    std::shared_ptr<Node>* held;
    RETURN_IF_ERROR(Load(tree, offset, &held));
    const Node* n = held->get();
    if (n->leaf()) {
      *leaf = offset;
      *node = held;
      return Status::OK();
    }
    // An interior node without entries has no child to follow.
    if (n->entries.empty()) return Corrupt("empty interior node");
    size_t i = LowerBound(n->entries, key, recno, strict);
    if (i == n->entries.size()) --i;
    // Each step records the node and the entry index taken, root first. RaiseBounds, Split and
    // Rebalance climb back up this list.
    if (path != nullptr) path->push_back({offset, static_cast<int>(i)});
    offset = n->entries[i].child;
  }
}

// Only acts when the index has run off the current leaf. It then follows the sibling links past
// empty leaves to the nearest pair in that direction. Running off either end of the chain resets
// *pos to a default Position.
Status CdxStore::SkipEmpty(const Tree& tree, bool forward, Position* pos) {
  auto off_the_leaf = [&] {
    return forward ? pos->index >= static_cast<int>(pos->node->entries.size())
                   : pos->index < 0;
  };
  if (!off_the_leaf()) return Status::OK();  // the usual step
  // The pair the chain must move away from, for the order check that also
  // catches cyclic sibling links.
  std::shared_ptr<const Node> boundary;
  // An empty starting leaf gives no pair to compare against, so the first non-empty leaf reached
  // is not checked.
  if (!pos->node->entries.empty()) boundary = pos->node;
  // A chain longer than the number of blocks in the file must revisit some leaf, so more steps
  // than that prove a cycle.
  const uint64_t limit = file_end_ / kBlockSize + 1;
  uint64_t steps = 0;
  while (off_the_leaf()) {
    const uint32_t link = forward ? pos->node->right : pos->node->left;
    if (link == kNoSibling) {
      *pos = Position{};
      return Status::OK();
    }
    if (++steps > limit) return Corrupt("leaf chain is cyclic");
    std::shared_ptr<const Node> next;
    RETURN_IF_ERROR(GetNode(tree, link, &next));
    if (!next->leaf()) {
      return Corrupt("sibling link of a leaf leads to an interior node at " +
                     std::to_string(link));
    }
    if (!next->entries.empty()) {
      if (boundary) {
        // Forward, the last pair of the leaf left behind must precede the first pair of the next
        // one. Backward, the roles swap. Equal pairs count as out of order too.
        const NodeEntry& a = forward ? boundary->entries.back()
                                     : next->entries.back();
        const NodeEntry& b = forward ? next->entries.front()
                                     : boundary->entries.front();
        if (ComparePairs(a.key, a.recno, b.key, b.recno) >= 0) {
          return Corrupt("leaf chain out of order or cyclic at " +
                         std::to_string(link));
        }
      }
      boundary = next;
    }
    pos->leaf = link;
    pos->node = std::move(next);
    // In an empty leaf this index is off the leaf again, so the loop moves on to that leaf's
    // neighbour.
    pos->index = forward ? 0 : static_cast<int>(pos->node->entries.size()) - 1;
  }
  return Status::OK();
}

// Follows the first or last child down to the outermost leaf, then lets SkipEmpty step past empty
// leaves toward the inside. Example: an empty rightmost leaf gives index -1, so SkipEmpty moves
// left.
Status CdxStore::Edge(const Tree& tree, bool last, Position* pos) {
  uint32_t offset = root_of(tree);
  for (int depth = 0;; ++depth) {
    if (depth > kMaxDepth) {
      return Corrupt("tree is deeper than " + std::to_string(kMaxDepth) +
                     " levels (a cycle of child pointers?)");
    }
    std::shared_ptr<const Node> n;
    RETURN_IF_ERROR(GetNode(tree, offset, &n));
    if (n->leaf()) {
      pos->leaf = offset;
      pos->index = last ? static_cast<int>(n->entries.size()) - 1 : 0;
      pos->node = std::move(n);
      return SkipEmpty(tree, !last, pos);
    }
    if (n->entries.empty()) return Corrupt("empty interior node");
    // Always the outermost child, so no bound comparison is needed on the way down.
    offset = last ? n->entries.back().child : n->entries.front().child;
  }
}

Status CdxStore::First(const Tree& tree, Position* pos) {
  return Edge(tree, false, pos);
}

Status CdxStore::Last(const Tree& tree, Position* pos) {
  return Edge(tree, true, pos);
}

// Positions at the first pair >= (key, recno), or > it when strict. When every pair of the reached
// leaf is smaller, the index equals the entry count, and SkipEmpty moves on to the next leaf's
// first pair.
Status CdxStore::Seek(const Tree& tree, std::string_view key, uint32_t recno,
                      bool strict, Position* pos) {
  uint32_t leaf;
  std::shared_ptr<const Node> node;
  RETURN_IF_ERROR(Descend(tree, key, recno, strict, nullptr, &leaf, &node));
  pos->index = static_cast<int>(LowerBound(node->entries, key, recno, strict));
  pos->leaf = leaf;
  pos->node = std::move(node);
  return SkipEmpty(tree, true, pos);
}

// Steps forward one pair, crossing into the next non-empty leaf when needed.
Status CdxStore::Next(const Tree& tree, Position* pos) {
  ++pos->index;
  return SkipEmpty(tree, true, pos);
}

// Steps back one pair, crossing into the previous non-empty leaf when needed.
Status CdxStore::Prev(const Tree& tree, Position* pos) {
  --pos->index;
  return SkipEmpty(tree, false, pos);
}

// Insert ---------------------------------------------------------------------

Status CdxStore::Insert(const Tree& tree, std::string_view key, uint32_t recno,
                        bool* added) {
  return Change(tree, key, recno, true, added);
}

// Tries the in-place fast path first. Only when that declines does it run the full insert or
// remove inside one operation, committed on success and aborted on any error. The tree then holds
// either the whole change or none of it.
Status CdxStore::Change(const Tree& tree, std::string_view key, uint32_t recno,
                        bool insert, bool* changed) {
  if (read_only_) return Status::InvalidArgument(name(), "bag is read-only");
  bool found = false, done = false;
  RETURN_IF_ERROR(ChangeLeafInPlace(tree, key, recno, insert, &found, &done));
  if (done) {
    *changed = found != insert;
    return Status::OK();
  }
  // The full operation: its nodes are kept when it succeeds and dropped
  // when it fails, so the change is all or nothing.
  Begin();
  Status s = insert ? InsertLocked(tree, key, recno, changed)
                    : RemoveLocked(tree, key, recno, changed);
  if (s.ok()) {
    Commit(tree.header);
  } else {
    Abort();
  }
  return s;
}

// Must run between Begin() and Commit()/Abort(), since every write goes through Mutable() and
// Allocate().
Status CdxStore::InsertLocked(const Tree& tree, std::string_view key,
                              uint32_t recno, bool* added) {
  std::vector<PathStep> path;
  uint32_t leaf_offset;
  std::shared_ptr<const Node> found;
  RETURN_IF_ERROR(
      Descend(tree, key, recno, false, &path, &leaf_offset, &found));
  const size_t pos = LowerBound(found->entries, key, recno, false);
  if (pos < found->entries.size() &&
      CompareToEntry(found->entries[pos], key, recno) == 0) {
    *added = false;
    return Status::OK();
  }
  Node* leaf;
  RETURN_IF_ERROR(Mutable(tree, leaf_offset, &leaf));
  // Taken before the insert. An insert at the end of the rightmost leaf is an append to the whole
  // tree, and Split then keeps the full leaf whole (see PartitionLeaf).
  const bool at_end = pos == leaf->entries.size();
  LeafInsert(leaf, pos, NodeEntry{NodeKey(key), recno, 0}, tree.key_length,
             tree.pad);
  *added = true;
  // Raising the parents' bounds before any split means the parent entry already covers the new
  // pair when Split hands that bound to its last piece.
  RETURN_IF_ERROR(RaiseBounds(tree, path, leaf_offset));
  if (NodeLeafBytes(*leaf, tree.key_length,
                tree.pad) > kLeafArea) {
    RETURN_IF_ERROR(Split(tree, path, path.size(), leaf_offset,
                          at_end && leaf->right == kNoSibling));
  }
  // Other overfull pending leaves are split before the operation commits.
  return FitAll(tree);
}

// Batches ----------------------------------------------------------------------

Status CdxStore::ApplySorted(const Tree& tree, const KeyBatch& batch) {
  if (read_only_) return Status::InvalidArgument(name(), "bag is read-only");
  for (size_t next = 0; next < batch.op_count();) {
    Begin();
    Status s = ApplyToLeaf(tree, batch, &next);
    if (!s.ok()) {
      Abort();
      return s;
    }
    Commit(tree.header);
  }
  return Status::OK();
}

// Applies, in one operation, every operation from *next on that lands in the same leaf as the
// first one. *next is then advanced past them, and the leaf is split or rebalanced as its new size
// needs.
Status CdxStore::ApplyToLeaf(const Tree& tree, const KeyBatch& batch, size_t* next) {
  const KeyBatch::Op first = batch.op(*next);
  std::vector<PathStep> path;
  uint32_t leaf_offset;
  std::shared_ptr<const Node> found;
  RETURN_IF_ERROR(Descend(tree, first.key(), first.recno, false, &path, &leaf_offset, &found));
  // Later pairs reach the same leaf while they stay within the bound of
  // every interior entry on the way down that has a right neighbour (the
  // last entry of a node takes everything above the ones before it).
  bool bounded = false;
  NodeEntry limit;
  for (const PathStep& step : path) {
    std::shared_ptr<const Node> interior;
    RETURN_IF_ERROR(GetNode(tree, step.offset, &interior));
    const size_t idx = static_cast<size_t>(step.index);
    if (idx + 1 == interior->entries.size()) continue;
    const NodeEntry& bound = interior->entries[idx];
    if (!bounded || ComparePairs(bound.key, bound.recno, limit.key, limit.recno) < 0) {
      limit.key = bound.key;
      limit.recno = bound.recno;
      bounded = true;
    }
  }
  size_t end = *next + 1;
  while (end < batch.op_count()) {
    const KeyBatch::Op op = batch.op(end);
    // Example: with a limit of (k,7), the operation (k,8) and every one after it goes to a later
    // leaf. With no limit, the leaf is the rightmost one and takes the rest of the batch.
    if (bounded && ComparePairs(op.key(), op.recno, limit.key, limit.recno) > 0) break;
    ++end;
  }

  // Merge the leaf's pairs with the operations, both in pair order.
  Node* leaf;
  RETURN_IF_ERROR(Mutable(tree, leaf_offset, &leaf));
  std::vector<NodeEntry> merged;
  merged.reserve(leaf->entries.size() + (end - *next));
  size_t e = 0;
  for (size_t i = *next; i < end; ++i) {
    const KeyBatch::Op op = batch.op(i);
    // Leaf pairs below the operation's pair are carried over unchanged, keeping the merged entries
    // in pair order.
    while (e < leaf->entries.size() && CompareToEntry(leaf->entries[e], op.key(), op.recno) < 0) {
      merged.push_back(std::move(leaf->entries[e++]));
    }
    const bool present =
        e < leaf->entries.size() && CompareToEntry(leaf->entries[e], op.key(), op.recno) == 0;
    // Inserting a pair that is already there, and removing one that is absent, change nothing.
    if (op.insert && !present) merged.push_back(NodeEntry{NodeKey(op.key()), op.recno, 0});
    if (!op.insert && present) ++e;  // removed: not carried over
  }
  while (e < leaf->entries.size()) merged.push_back(std::move(leaf->entries[e++]));
  leaf->entries = std::move(merged);
  // The entries were replaced wholesale, so any size the node kept for them no longer applies.
  leaf->ForgetSize();
  *next = end;

  RETURN_IF_ERROR(RaiseBounds(tree, path, leaf_offset));
  // A leaf that grew past a node is split. Otherwise it may have shrunk, so it is offered to
  // Rebalance, which frees it when empty or merges it when underfull.
  if (NodeLeafBytes(*leaf, tree.key_length, tree.pad) > kLeafArea) {
    RETURN_IF_ERROR(Split(tree, path, path.size(), leaf_offset, false));
  } else {
    RETURN_IF_ERROR(Rebalance(tree, path, path.size(), leaf_offset));
  }
  return FitAll(tree);
}

// Each round finds one overfull pending leaf of this tree and splits it through a fresh path to
// it. Splitting adds new pending nodes to touched_, which the next round examines. The round limit
// stops a runaway of splits.
Status CdxStore::FitAll(const Tree& tree) {
  // A leaf written by another tool may use narrower dup/trail fields than
  // ours, so re-encoding it unchanged (a new sibling link, one entry less)
  // can take more than a node.  Split every such leaf before it is written.
  // Only the nodes this change made pending can have grown, so only those
  // are looked at (a node pending from an earlier change was fitted then).
  for (int round = 0; round < 1000; ++round) {
    uint32_t offset = 0;
    // Offsets are popped from the back until an overfull leaf is found. That one is left on the
    // list, so it is examined again after its split.
    while (!touched_.empty()) {
      const uint32_t o = touched_.back();
      auto p = pending_.find(o);
      if (p != pending_.end() && p->second.owner == tree.header &&
          p->second.node->leaf() &&
          NodeLeafBytes(*p->second.node, tree.key_length, tree.pad) > kLeafArea) {
        offset = o;
        break;
      }
      touched_.pop_back();
    }
    // Offset 0 is the directory header, never a node, so it serves as "none found".
    if (offset == 0) return Status::OK();
    // The leaf's last pair leads back to the leaf itself from the root, and the path this yields
    // is what Split needs.
    const NodeEntry last = pending_[offset].node->entries.back();
    std::vector<PathStep> path;
    uint32_t leaf;
    std::shared_ptr<const Node> found;
    RETURN_IF_ERROR(
        Descend(tree, last.key, last.recno, false, &path, &leaf, &found));
    // Reaching a different leaf means the interior bounds do not route this leaf's pairs to it.
    if (leaf != offset) {
      return Corrupt("leaf at " + std::to_string(offset) +
                     " cannot be reached through its own keys");
    }
    RETURN_IF_ERROR(Split(tree, path, path.size(), offset, false));
  }
  return Corrupt("too many overfull leaves");
}

// Walks up the path while the child's last pair exceeds its parent entry's bound, copying the pair
// into the bound. Example: a leaf ending at (q,3) under a bound of (p,9) raises that bound to
// (q,3), then checks the grandparent. It stops at the first level whose bound already covers the
// pair.
Status CdxStore::RaiseBounds(const Tree& tree,
                             const std::vector<PathStep>& path,
                             uint32_t leaf) {
  uint32_t child = leaf;
  for (size_t d = path.size(); d-- > 0;) {
    std::shared_ptr<const Node> c, p;
    RETURN_IF_ERROR(GetNode(tree, child, &c));
    RETURN_IF_ERROR(GetNode(tree, path[d].offset, &p));
    // An empty child has no last pair and so cannot raise anything.
    if (c->entries.empty()) break;
    const NodeEntry& top = c->entries.back();
    const NodeEntry& bound = p->entries[path[d].index];
    if (ComparePairs(top.key, top.recno, bound.key, bound.recno) <= 0) break;
    Node* parent;
    RETURN_IF_ERROR(Mutable(tree, path[d].offset, &parent));
    parent->entries[path[d].index].key = top.key;
    parent->entries[path[d].index].recno = top.recno;
    child = path[d].offset;
  }
  return Status::OK();
}

// Returns the cut indices: piece k holds entries [cuts[k-1], cuts[k]) and the last piece runs to
// the end. It prefers one two-way cut that fits both halves and balances their byte sizes, and
// falls back to filling pieces greedily.
std::vector<size_t> CdxStore::PartitionLeaf(
    const Tree& tree, const std::vector<NodeEntry>& entries,
    bool append) const {
  const int kl = tree.key_length;
  const size_t n = entries.size();
  // Appending at the end of the last leaf: keep the full leaf as it is and
  // start a new one, so that ascending loads fill their leaves.
  if (append && n >= 2 &&
      LeafBytes(entries, 0, n - 1, kl, tree.pad) <= kLeafArea) {
    return {n - 1};
  }
  // stored[i] is the byte cost of key i stored after key i - 1, as computed by StoredBytes.
  // alone[i] is its cost with no predecessor, as the first entry of a leaf.
  std::vector<int> stored(n), alone(n);
  std::vector<int64_t> sum(n + 1, 0);
  std::vector<uint32_t> head_max(n + 1, 0), tail_max(n + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    alone[i] = StoredBytes("", entries[i].key, kl, tree.pad);
    stored[i] = i == 0 ? alone[i]
                       : StoredBytes(entries[i - 1].key, entries[i].key, kl,
                                     tree.pad);
    sum[i + 1] = sum[i] + stored[i];
    // The fixed part of every entry grows with the largest record number in the leaf. Prefix and
    // suffix maxima give that largest number for any left or right piece in O(1).
    head_max[i + 1] = std::max(head_max[i], entries[i].recno);
  }
  for (size_t i = n; i-- > 0;) {
    tail_max[i] = std::max(tail_max[i + 1], entries[i].recno);
  }
  size_t best = 0;
  int64_t best_cost = 0;
  for (size_t s = 1; s < n; ++s) {
    // The left piece [0, s) pays s fixed entries at its widest record number plus its stored key
    // bytes. The right piece [s, n) does the same, except that entry s becomes a first entry and
    // is counted alone.
    const int64_t left = int64_t(s) * EntryBytes(kl, head_max[s]) + sum[s];
    const int64_t right = int64_t(n - s) * EntryBytes(kl, tail_max[s]) +
                          alone[s] + (sum[n] - sum[s + 1]);
    if (left > kLeafArea || right > kLeafArea) continue;
    // Minimising the larger of the two halves picks the most even byte split among those that fit.
    const int64_t cost = std::max(left, right);
    // s starts at 1, so best == 0 can only mean that no split has been found yet.
    if (best == 0 || cost < best_cost) {
      best = s;
      best_cost = cost;
    }
  }
  if (best != 0) return {best};
  // No two-way split fits (long keys that lose their shared prefix): fill
  // leaves greedily instead.
  std::vector<size_t> cuts;
  size_t begin = 0;
  int64_t bytes_stored = 0;
  uint32_t max_recno = 0;
  for (size_t i = 0; i < n; ++i) {
    const int64_t add = i == begin ? alone[i] : stored[i];
    const uint32_t m = std::max(max_recno, entries[i].recno);
    const int64_t total =
        int64_t(i - begin + 1) * EntryBytes(kl, m) + bytes_stored + add;
    // The i > begin test keeps at least one entry in every piece, even when an entry alone exceeds
    // the leaf area.
    if (total > kLeafArea && i > begin) {
      cuts.push_back(i);
      begin = i;
      bytes_stored = alone[i];
      max_recno = entries[i].recno;
    } else {
      bytes_stored += add;
      max_recno = m;
    }
  }
  return cuts;
}

// Splits the node at `offset` into pieces. The original keeps the first piece and newly allocated
// nodes take the rest, linked in order between the node and its old right neighbour. A root split
// grows a new root; otherwise the parent entry is replaced by one entry per piece, and a parent
// that then overflows is split in turn.
Status CdxStore::Split(const Tree& tree, const std::vector<PathStep>& path,
                       size_t depth, uint32_t offset, bool append) {
  Node* node;
  RETURN_IF_ERROR(Mutable(tree, offset, &node));
  std::vector<size_t> cuts;
  const size_t n = node->entries.size();
  const size_t cap = static_cast<size_t>(InteriorCapacity(tree.key_length));
  if (node->leaf()) {
    cuts = PartitionLeaf(tree, node->entries, append);
  } else if (append && n - 1 <= cap) {
    cuts = {n - 1};
  } else {
    // Even pieces of at most cap entries. Example: n = 10 and cap = 4 give 3 pieces of up to 4
    // entries each, with cuts at 4 and 8, so the pieces hold 4, 4 and 2.
    const size_t pieces = (n + cap - 1) / cap;
    const size_t per = (n + pieces - 1) / pieces;
    for (size_t c = per; c < n; c += per) cuts.push_back(c);
  }
  // No cut, for instance a leaf of one entry, means there is nothing to split.
  if (cuts.empty()) return Status::OK();

  // Index k of offsets and nodes is piece k, with the split node as piece 0.
  std::vector<uint32_t> offsets{offset};
  std::vector<Node*> nodes{node};
  for (size_t i = 0; i < cuts.size(); ++i) {
    uint32_t o;
    Node* fresh;
    RETURN_IF_ERROR(Allocate(tree, node->kind, &o, &fresh));
    offsets.push_back(o);
    nodes.push_back(fresh);
  }
  std::vector<NodeEntry> all = std::move(node->entries);
  node->entries.clear();
  node->ForgetSize();
  // Saved before the relinking below overwrites node->right.
  const uint32_t old_right = node->right;
  size_t start = 0;
  for (size_t k = 0; k < nodes.size(); ++k) {
    const size_t end = k < cuts.size() ? cuts[k] : all.size();
    nodes[k]->entries.assign(std::make_move_iterator(all.begin() + start),
                             std::make_move_iterator(all.begin() + end));
    nodes[k]->ForgetSize();
    start = end;
    if (k > 0) nodes[k]->left = offsets[k - 1];
    nodes[k]->right = k + 1 < nodes.size() ? offsets[k + 1] : old_right;
    // No piece is the root. A root split sets the flag on the new root it allocates.
    nodes[k]->root = false;
  }
  // The old right neighbour now follows the last piece instead of the split node.
  if (old_right != kNoSibling) {
    Node* r;
    RETURN_IF_ERROR(Mutable(tree, old_right, &r));
    r->left = offsets.back();
  }

  // Depth 0 means the split node was the root. A new interior root gets one entry per piece, each
  // bounded by that piece's last pair.
  if (depth == 0) {
    uint32_t root_offset;
    Node* root;
    RETURN_IF_ERROR(Allocate(tree, Node::Kind::kInterior, &root_offset, &root));
    root->root = true;
    for (size_t k = 0; k < nodes.size(); ++k) {
      const NodeEntry& top = nodes[k]->entries.back();
      root->entries.push_back(NodeEntry{top.key, top.recno, offsets[k]});
    }
    SetRoot(tree, root_offset);
    // More pieces than an interior node holds: the new root is split as a root again.
    if (root->entries.size() > cap) {
      return Split(tree, path, 0, root_offset, false);
    }
    return Status::OK();
  }

  // The path step one level up names the parent and this node's entry in it.
  const PathStep& up = path[depth - 1];
  Node* parent;
  RETURN_IF_ERROR(Mutable(tree, up.offset, &parent));
  const size_t idx = static_cast<size_t>(up.index);
  const bool was_last = idx + 1 == parent->entries.size();
  // The last piece keeps the parent's bound; the others are bounded by
  // their own last pair.
  NodeEntry bound = parent->entries[idx];
  std::vector<NodeEntry> replacement;
  for (size_t k = 0; k < nodes.size(); ++k) {
    if (k + 1 == nodes.size()) {
      replacement.push_back(NodeEntry{bound.key, bound.recno, offsets[k]});
    } else {
      const NodeEntry& top = nodes[k]->entries.back();
      replacement.push_back(NodeEntry{top.key, top.recno, offsets[k]});
    }
  }
  // The single entry for the split node is replaced in place by the pieces' entries, which keeps
  // the parent in pair order.
  parent->entries.erase(parent->entries.begin() + idx);
  parent->entries.insert(parent->entries.begin() + idx,
                         std::make_move_iterator(replacement.begin()),
                         std::make_move_iterator(replacement.end()));
  // The append hint goes up only when this node was its parent's last child and the parent is
  // rightmost on its level.
  if (parent->entries.size() > cap) {
    return Split(tree, path, depth - 1, up.offset,
                 append && was_last && parent->right == kNoSibling);
  }
  return Status::OK();
}

// Remove ---------------------------------------------------------------------

Status CdxStore::Remove(const Tree& tree, std::string_view key, uint32_t recno,
                        bool* removed) {
  return Change(tree, key, recno, false, removed);
}

// Must run inside an operation. After the pair is erased, the leaf is freed when empty or merged
// when underfull, and the effect is carried up the path.
Status CdxStore::RemoveLocked(const Tree& tree, std::string_view key,
                              uint32_t recno, bool* removed) {
  std::vector<PathStep> path;
  uint32_t leaf_offset;
  std::shared_ptr<const Node> found;
  RETURN_IF_ERROR(
      Descend(tree, key, recno, false, &path, &leaf_offset, &found));
  const size_t pos = LowerBound(found->entries, key, recno, false);
  if (pos == found->entries.size() ||
      CompareToEntry(found->entries[pos], key, recno) != 0) {
    *removed = false;
    return Status::OK();
  }
  Node* leaf;
  RETURN_IF_ERROR(Mutable(tree, leaf_offset, &leaf));
  // Removing a pair never raises a bound, so no RaiseBounds is needed.
  LeafErase(leaf, pos, tree.key_length, tree.pad);
  *removed = true;
  RETURN_IF_ERROR(Rebalance(tree, path, path.size(), leaf_offset));
  return FitAll(tree);
}

// Leaves are underfull at a quarter of the leaf area or less, interior nodes at half their entry
// capacity or less. Example: a capacity of 10 entries makes 5 or fewer underfull.
bool CdxStore::Underfull(const Tree& tree, const Node& node) const {
  // A leaf is merged with a neighbour only once it is a quarter full: a split
  // leaves two halves, and merging at one half would make a key that moves
  // back and forth across a leaf boundary split and merge the same leaves
  // over and over.
  if (node.leaf()) {
    return 4 * NodeLeafBytes(node, tree.key_length, tree.pad) <= kLeafArea;
  }
  return 2 * node.entries.size() <=
         static_cast<size_t>(InteriorCapacity(tree.key_length));
}

// Merging is allowed only between nodes of the same kind. Leaves are measured by their encoded
// size after merging, interior nodes by entry count.
bool CdxStore::FitsMerged(const Tree& tree, const Node& a,
                          const Node& b) const {
  if (a.kind != b.kind) return false;
  if (!a.leaf()) {
    return a.entries.size() + b.entries.size() <=
           static_cast<size_t>(InteriorCapacity(tree.key_length));
  }
  return MergedLeafBytes(a.entries, b.entries, tree.key_length, tree.pad) <=
         kLeafArea;
}

// Depth 0 means the node is the root, which only CollapseRoot can shrink. An empty node is
// unlinked and freed, its entry is removed from the parent, and the parent is checked next. An
// underfull node is merged with its right sibling or into its left one under the same parent, when
// the result fits.
Status CdxStore::Rebalance(const Tree& tree, const std::vector<PathStep>& path,
                           size_t depth, uint32_t offset) {
  if (depth == 0) return CollapseRoot(tree);
  std::shared_ptr<const Node> node;
  RETURN_IF_ERROR(GetNode(tree, offset, &node));
  const PathStep& up = path[depth - 1];
  const size_t idx = static_cast<size_t>(up.index);
  if (node->entries.empty()) {
    RETURN_IF_ERROR(Unlink(tree, offset));
    Free(offset);
    Node* parent;
    RETURN_IF_ERROR(Mutable(tree, up.offset, &parent));
    parent->entries.erase(parent->entries.begin() + idx);
    return Rebalance(tree, path, depth - 1, up.offset);
  }
  // A node that is not underfull is left as it is, and nothing above it is examined.
  if (!Underfull(tree, *node)) return Status::OK();
  std::shared_ptr<const Node> parent_node;
  RETURN_IF_ERROR(GetNode(tree, up.offset, &parent_node));
  // Merge the right sibling into this node, or this node into the left
  // sibling; only siblings under the same parent, and only when the result
  // fits one node.
  for (int side : {+1, -1}) {
    // No sibling exists on that side under this parent.
    if ((side > 0 && idx + 1 >= parent_node->entries.size()) ||
        (side < 0 && idx == 0)) {
      continue;
    }
    const size_t left_idx = side > 0 ? idx : idx - 1;
    const uint32_t left_off = parent_node->entries[left_idx].child;
    const uint32_t right_off = parent_node->entries[left_idx + 1].child;
    std::shared_ptr<const Node> left, right;
    RETURN_IF_ERROR(GetNode(tree, left_off, &left));
    RETURN_IF_ERROR(GetNode(tree, right_off, &right));
    if (!FitsMerged(tree, *left, *right)) continue;
    Node* target;
    RETURN_IF_ERROR(Mutable(tree, left_off, &target));
    // The right node's pairs all follow the left node's, so appending keeps the merged node in
    // order.
    target->entries.insert(target->entries.end(), right->entries.begin(),
                           right->entries.end());
    target->ForgetSize();
    RETURN_IF_ERROR(Unlink(tree, right_off));
    Free(right_off);
    Node* parent;
    RETURN_IF_ERROR(Mutable(tree, up.offset, &parent));
    // The merged left node now holds the right node's pairs, so its entry takes over the right
    // entry's bound before that entry is removed.
    parent->entries[left_idx].key = parent->entries[left_idx + 1].key;
    parent->entries[left_idx].recno = parent->entries[left_idx + 1].recno;
    parent->entries.erase(parent->entries.begin() + left_idx + 1);
    // The parent lost an entry, so it may be underfull in turn.
    return Rebalance(tree, path, depth - 1, up.offset);
  }
  // No merge fits: the node stays underfull but valid.
  return Status::OK();
}

// While the root is interior with one child, that child becomes the root and the old root block is
// freed. The loop is bounded, because each step removes one level.
Status CdxStore::CollapseRoot(const Tree& tree) {
  for (int guard = 0; guard <= kMaxDepth; ++guard) {
    const uint32_t root_offset = root_of(tree);
    std::shared_ptr<const Node> root;
    RETURN_IF_ERROR(GetNode(tree, root_offset, &root));
    if (root->leaf() || root->entries.size() > 1) return Status::OK();
    Node* r;
    // An interior root left with no children is turned into an empty leaf in place, so the tree
    // keeps a root.
    if (root->entries.empty()) {
      // Every child went: the root becomes an empty leaf.
      RETURN_IF_ERROR(Mutable(tree, root_offset, &r));
      r->kind = Node::Kind::kLeaf;
      r->left = r->right = kNoSibling;
      return Status::OK();
    }
    const uint32_t child = root->entries[0].child;
    RETURN_IF_ERROR(Mutable(tree, child, &r));
    r->root = true;
    // The new root is the only node on its level, so it has no siblings.
    r->left = r->right = kNoSibling;
    SetRoot(tree, child);
    Free(root_offset);
  }
  return Corrupt("tree is too deep");
}

// Whole indexes --------------------------------------------------------------

namespace {

// One interior level of a bulk build.  Where it lies and how many nodes it
// has follow from the number of nodes below it, so each of its nodes can be
// written as soon as its last child is known.
struct BuildLevel {
  uint64_t first = 0;     // offset of its first node
  uint64_t nodes = 0;     // nodes of this level
  uint64_t children = 0;  // nodes of the level below
  uint64_t written = 0;   // nodes written so far
  Node node;              // the node being filled
  // Each level writes into its own contiguous range of blocks, so each needs its own run.
  std::unique_ptr<RunWriter> writer;
};

}  // namespace

// Writes a complete tree straight to the file after file_end_, bypassing the cache. The leaves
// come first, in consecutive blocks, then each interior level above them. Offsets are known in
// advance, so every sibling link is set before its node is written. The source must yield pairs in
// ascending order; with no pairs, one empty leaf is written and becomes the root.
Status CdxStore::BulkBuild(const Tree& tree, PairSource* sorted,
                           uint32_t* root) {
  const int kl = tree.key_length;
  // Every block offset of the build is base plus a block count.
  const uint64_t base = file_end_;
  uint8_t block[kBlockSize];

  // Leaves, each filled as far as it goes: a leaf is written once the next
  // pair does not fit it, or when there is no next pair.
  RunWriter leaf_writer(file_.get());
  uint64_t leaves = 0;
  Node leaf;
  int64_t stored = 0;
  uint32_t max_recno = 0;
  // Leaf k lies at base + k blocks, so its neighbours are simply the blocks on either side. A leaf
  // is flagged as the root only when it is both the first and the last one.
  auto write_leaf = [&](bool last) -> Status {
    const uint64_t offset = base + leaves * kBlockSize;
    if (offset + kBlockSize > kMaxFileSize) {
      return Status::IOError(name(), "index file would grow past 4 GB");
    }
    leaf.left = leaves == 0 ? kNoSibling : static_cast<uint32_t>(offset - kBlockSize);
    leaf.right = last ? kNoSibling : static_cast<uint32_t>(offset + kBlockSize);
    leaf.root = leaves == 0 && last;
    EncodeNode(leaf, kl, tree.pad, block);
    RETURN_IF_ERROR(leaf_writer.Add(offset, block));
    ++leaves;
    leaf.entries.clear();
    stored = 0;
    max_recno = 0;
    return Status::OK();
  };
  for (;;) {
    std::string_view key;
    uint32_t recno = 0;
    bool end = false;
    RETURN_IF_ERROR(sorted->Next(&key, &recno, &end));
    if (end) break;
    const std::string_view prev =
        leaf.entries.empty() ? std::string_view() : std::string_view(leaf.entries.back().key);
    // The key's cost given the leaf's previous key, or as a first entry when the leaf is empty.
    int add = StoredBytes(prev, key, kl, tree.pad);
    uint32_t m = std::max(max_recno, recno);
    // Every entry is charged at the widest record number so far, so adding the pair can also widen
    // the entries already there.
    if (!leaf.entries.empty() &&
        int64_t(leaf.entries.size() + 1) * EntryBytes(kl, m) + stored + add > kLeafArea) {
      RETURN_IF_ERROR(write_leaf(false));
      // The pair starts a new leaf, so it is recosted with no predecessor, and only its own record
      // number counts.
      add = StoredBytes(std::string_view(), key, kl, tree.pad);
      m = recno;
    }
    leaf.entries.push_back(NodeEntry{NodeKey(key), recno, 0});
    stored += add;
    max_recno = m;
  }
  RETURN_IF_ERROR(write_leaf(true));
  RETURN_IF_ERROR(leaf_writer.Finish());

  // Interior levels, one after the other above the leaves, each node holding
  // as many children as fit but the last of its level.
  const uint64_t cap = static_cast<uint64_t>(InteriorCapacity(kl));
  std::vector<BuildLevel> levels;
  uint64_t next = base + leaves * kBlockSize;
  // Levels are added until one holds a single node. Example: 1000 leaves and cap = 100 give a
  // level of 10 nodes and then a root level of 1.
  for (uint64_t below = leaves; below > 1; below = levels.back().nodes) {
    BuildLevel level;
    level.first = next;
    level.children = below;
    level.nodes = (below + cap - 1) / cap;
    level.node.kind = Node::Kind::kInterior;
    level.writer = std::make_unique<RunWriter>(file_.get());
    next += level.nodes * kBlockSize;
    if (next > kMaxFileSize) {
      return Status::IOError(name(), "index file would grow past 4 GB");
    }
    levels.push_back(std::move(level));
  }
  *root = static_cast<uint32_t>(base);  // a single leaf is the root
  // Takes the bound of the next child of the lowest level; a node that gets
  // its last child is written, and its own bound goes one level up.
  auto add_child = [&](NodeEntry bound) -> Status {
    for (BuildLevel& level : levels) {
      level.node.entries.push_back(std::move(bound));
      const uint64_t k = level.written;
      // A node is complete at cap children, or, for the last node of its level, at the children
      // left over: children - k * cap. Example: 250 children with cap = 100 fill nodes of 100, 100
      // and 50.
      if (level.node.entries.size() < std::min(cap, level.children - k * cap)) break;
      const uint64_t offset = level.first + k * kBlockSize;
      level.node.left = k == 0 ? kNoSibling : static_cast<uint32_t>(offset - kBlockSize);
      level.node.right =
          k + 1 < level.nodes ? static_cast<uint32_t>(offset + kBlockSize) : kNoSibling;
      level.node.root = level.nodes == 1;
      EncodeNode(level.node, kl, tree.pad, block);
      RETURN_IF_ERROR(level.writer->Add(offset, block));
      ++level.written;
      if (level.nodes == 1) *root = static_cast<uint32_t>(offset);
      // The completed node's last pair becomes its bound, which the loop passes to the level
      // above. The loop ends at the first level whose node is not yet complete.
      bound = NodeEntry{level.node.entries.back().key, level.node.entries.back().recno,
                        static_cast<uint32_t>(offset)};
      level.node.entries.clear();
    }
    return Status::OK();
  };
  if (!levels.empty()) {
    // Every leaf's last pair is fed in leaf order, and each one completes at most one node per
    // level.
    RETURN_IF_ERROR(ReadLeafBounds(tree, base, leaves, add_child));
    for (BuildLevel& level : levels) RETURN_IF_ERROR(level.writer->Finish());
  }
  // The store's end moves only after every block is written. A failure leaves it where it was, and
  // AddIndex then truncates the file back.
  file_end_ = next;
  disk_size_ = std::max(disk_size_, next);
  return Status::OK();
}

// Reads the leaves back in runs of kWriteRun blocks and hands each leaf's last pair, with the
// leaf's offset as child, to `take` in order.
Status CdxStore::ReadLeafBounds(const Tree& tree, uint64_t first, uint64_t count,
                                const std::function<Status(NodeEntry)>& take) {
  // The leaves were just written; reading them back, rather than keeping
  // their bounds, keeps memory flat however many there are.
  std::vector<uint8_t> buf(kWriteRun * kBlockSize);
  // Only the new blocks count as valid, so a sibling or child pointer outside them fails the
  // decode.
  const Bounds within{first + count * kBlockSize};
  Node leaf;
  for (uint64_t done = 0; done < count;) {
    const uint64_t n = std::min<uint64_t>(kWriteRun, count - done);
    const uint64_t offset = first + done * kBlockSize;
    Status s = file_->ReadExactly(offset, buf.data(), n * kBlockSize, "new index");
    if (!s.ok()) return Corrupt(s);
    for (uint64_t i = 0; i < n; ++i) {
      const uint32_t at = static_cast<uint32_t>(offset + i * kBlockSize);
      s = DecodeNode(buf.data() + i * kBlockSize, at, tree.key_length, tree.pad, within, &leaf);
      if (!s.ok()) return Corrupt("new index reads back wrong: " + s.message());
      // BulkBuild writes only non-empty leaves when there are several, so an empty or interior
      // node here is not what was written.
      if (!leaf.leaf() || leaf.entries.empty()) {
        return Corrupt("new index reads back wrong: node at " + std::to_string(at) +
                       " is not a filled leaf");
      }
      RETURN_IF_ERROR(take(NodeEntry{leaf.entries.back().key, leaf.entries.back().recno, at}));
    }
    done += n;
  }
  return Status::OK();
}

// Places a header at file_end_, bulk-builds the tree after it, writes the header with the new
// root, and registers the tree. The directory then gets a pair of dir_key and the header offset.
// Any failure undoes all of it and cuts the file back.
Status CdxStore::AddIndex(const Tree& dir, std::string_view dir_key,
                          const IndexHeader& header, PairSource* sorted,
                          Tree* tree) {
  if (read_only_) return Status::InvalidArgument(name(), "bag is read-only");
  const uint64_t old_end = file_end_, old_disk = disk_size_;
  // The header and at least one leaf must fit below kMaxFileSize.
  if (file_end_ + kHeaderSize + kBlockSize > kMaxFileSize) {
    return Status::IOError(name(), "index file would grow past 4 GB");
  }
  const uint32_t header_offset = static_cast<uint32_t>(file_end_);
  *tree = Tree{header_offset, header.key_length, tree->pad};
  file_end_ += kHeaderSize;
  // Forgets the tree and restores both sizes.
  auto undo = [&](Status s) {
    trees_.erase(header_offset);
    file_end_ = old_end;
    disk_size_ = old_disk;
    // Cut the file back to what it was; the blocks written were not yet
    // referenced by anything, so a failure here only leaves unused bytes.
    (void)file_->Truncate(old_disk);
    return s;
  };
  uint32_t root;
  Status s = BulkBuild(*tree, sorted, &root);
  if (!s.ok()) return undo(s);
  IndexHeader h = header;
  h.root = root;
  // The new header never carries a free list; only the directory's header at 0 does.
  h.free_head = 0;
  uint8_t buf[kHeaderSize];
  EncodeHeader(h, buf);
  s = file_->WriteAt(header_offset, buf, kHeaderSize);
  if (!s.ok()) return undo(s);
  trees_[header_offset] =
      TreeState{root, header.key_length, tree->pad, false, ++version_};
  bool added = false;
  // The directory insert runs as its own operation on the directory tree.
  s = Insert(dir, dir_key, header_offset, &added);
  if (s.ok() && !added) {
    s = Status::InvalidArgument(name(), "tag directory already lists it");
  }
  if (!s.ok()) return undo(s);
  return Status::OK();
}

// Breadth-first, level by level from the root. Each reachable node is listed once, and a node met
// twice is reported as corruption.
Status CdxStore::CollectNodes(const Tree& tree,
                              std::vector<uint32_t>* offsets) {
  std::vector<uint32_t> level{root_of(tree)};
  std::set<uint32_t> seen;
  for (int depth = 0; !level.empty(); ++depth) {
    if (depth > kMaxDepth) return Corrupt("tree is too deep");
    std::vector<uint32_t> below;
    for (uint32_t o : level) {
      if (!seen.insert(o).second) {
        return Corrupt("node at " + std::to_string(o) + " is reached twice");
      }
      std::shared_ptr<const Node> n;
      RETURN_IF_ERROR(GetNode(tree, o, &n));
      offsets->push_back(o);
      if (!n->leaf()) {
        for (const NodeEntry& e : n->entries) below.push_back(e.child);
      }
    }
    level = std::move(below);
  }
  return Status::OK();
}

// Removes the directory pair and frees every node of the tree plus the header blocks, all in one
// operation. Dirty cached nodes of the dropped tree are left in place; WriteBack() discards them,
// because their owner is no longer in trees_.
Status CdxStore::DropIndex(const Tree& dir, std::string_view dir_key,
                           const Tree& tree) {
  if (read_only_) return Status::InvalidArgument(name(), "bag is read-only");
  Begin();
  bool removed = false;
  Status s = RemoveLocked(dir, dir_key, tree.header, &removed);
  if (s.ok() && !removed) {
    s = Corrupt("tag directory does not list the tag's header");
  }
  std::vector<uint32_t> offsets;
  if (s.ok()) s = CollectNodes(tree, &offsets);
  if (!s.ok()) {
    Abort();
    return s;
  }
  // Every block that is reached goes onto the free list, as do the two blocks starting at the
  // header offset.
  for (uint32_t o : offsets) Free(o);
  Free(tree.header);
  Free(tree.header + kBlockSize);
  // Erased before Commit(). Abort() is not reachable from here on, so the snapshot copy is not
  // needed to restore it.
  trees_.erase(tree.header);
  Commit(dir.header);
  return Status::OK();
}

// Verify ---------------------------------------------------------------------

Status CdxStore::CheckWithinParent(const Node& node, const NodeEntry* low,
                                   const NodeEntry* high, const std::string& where) const {
  if (node.entries.empty()) return Status::OK();
  const NodeEntry& first = node.entries.front();
  const NodeEntry& last = node.entries.back();
  if (low && ComparePairs(first.key, first.recno, low->key, low->recno) <= 0) {
    return Corrupt(where + " holds a pair below its parent's range");
  }
  if (high && ComparePairs(last.key, last.recno, high->key, high->recno) > 0) {
    return Corrupt(where + " holds a pair above its parent's bound");
  }
  return Status::OK();
}

// Depth-first in key order, decoding every node fully. The walk collects the leaves in order,
// counts the pairs, records each node's depth in `seen`, and checks that every leaf lies at one
// depth and that every node fits its parent's range.
Status CdxStore::VerifyNode(const Tree& tree, uint32_t offset, int depth,
                            int* leaf_depth, const NodeEntry* low,
                            const NodeEntry* high,
                            std::vector<uint32_t>* leaves, uint64_t* entries,
                            std::map<uint32_t, int>* seen) {
  const std::string where = "node at " + std::to_string(offset);
  if (depth > kMaxDepth) return Corrupt("tree is too deep");
  if (!seen->emplace(offset, depth).second) {
    return Corrupt(where + " is reached twice");
  }
  std::shared_ptr<const Node> node;
  RETURN_IF_ERROR(GetNode(tree, offset, &node));
  // The root bit of the attributes is not checked: readers go by the
  // header's root pointer, and other writers may set the bit differently.
  RETURN_IF_ERROR(CheckWithinParent(*node, low, high, where));
  if (node->leaf()) {
    if (!KeptSizeHolds(*node, tree.key_length, tree.pad)) {
      return Corrupt(where + ": the size kept in memory disagrees with its entries");
    }
    // The first leaf met fixes the leaf depth for all the others.
    if (*leaf_depth < 0) *leaf_depth = depth;
    if (*leaf_depth != depth) return Corrupt(where + ": leaves on two levels");
    *entries += node->entries.size();
    leaves->push_back(offset);
    return Status::OK();
  }
  for (size_t i = 0; i < node->entries.size(); ++i) {
    // Child i lies between the bound of entry i - 1 (exclusive) and its own bound (inclusive).
    RETURN_IF_ERROR(VerifyNode(tree, node->entries[i].child, depth + 1,
                               leaf_depth, i == 0 ? low : &node->entries[i - 1],
                               &node->entries[i], leaves, entries, seen));
  }
  return Status::OK();
}

// After the tree walk, checks that each level is chained left to right in key order by its sibling
// links. *nodes counts the distinct nodes reached.
Status CdxStore::Verify(const Tree& tree, int* depth, uint64_t* nodes,
                        uint64_t* entries) {
  *entries = 0;
  int leaf_depth = -1;
  std::vector<uint32_t> leaves;
  std::map<uint32_t, int> seen;
  RETURN_IF_ERROR(VerifyNode(tree, root_of(tree), 0, &leaf_depth, nullptr,
                             nullptr, &leaves, entries, &seen));
  *depth = leaf_depth + 1;
  *nodes = seen.size();
  // Sibling links: every level must be chained left to right in order.
  std::map<int, std::vector<uint32_t>> levels;
  // Groups the offsets by depth.
  for (const auto& [offset, depth] : seen) levels[depth].push_back(offset);
  // `seen` is ordered by offset, not by key; rebuild each level's key order
  // from the depth-first walk: leaves come in order, and interior levels
  // are checked through their links below.
  levels[leaf_depth] = leaves;
  for (auto& [depth, nodes] : levels) {
    if (depth != leaf_depth) {
      // Order interior nodes of a level by walking their own chain from the
      // leftmost one (the one without a left link).
      std::vector<uint32_t> chain;
      // Exactly one node of a level may lack a left link, and the chain starts there.
      uint32_t start = kNoSibling;
      for (uint32_t o : nodes) {
        std::shared_ptr<const Node> n;
        RETURN_IF_ERROR(GetNode(tree, o, &n));
        if (n->left == kNoSibling) {
          if (start != kNoSibling) {
            return Corrupt("two nodes on level " + std::to_string(depth) +
                           " have no left sibling");
          }
          start = o;
        }
      }
      // The walk stops after one step more than the level has nodes, so a cyclic chain ends with a
      // length mismatch.
      for (uint32_t o = start; o != kNoSibling && chain.size() <= nodes.size();) {
        chain.push_back(o);
        std::shared_ptr<const Node> n;
        RETURN_IF_ERROR(GetNode(tree, o, &n));
        o = n->right;
      }
      // The chain must visit exactly the level's nodes, each once.
      if (chain.size() != nodes.size() ||
          std::set<uint32_t>(chain.begin(), chain.end()) !=
              std::set<uint32_t>(nodes.begin(), nodes.end())) {
        return Corrupt("sibling chain of level " + std::to_string(depth) +
                       " does not hold exactly the nodes of that level");
      }
      nodes = chain;
    }
    // Each node's links must name its neighbours in this order, with kNoSibling at both ends.
    for (size_t i = 0; i < nodes.size(); ++i) {
      std::shared_ptr<const Node> n;
      RETURN_IF_ERROR(GetNode(tree, nodes[i], &n));
      const uint32_t left = i == 0 ? kNoSibling : nodes[i - 1];
      const uint32_t right = i + 1 == nodes.size() ? kNoSibling : nodes[i + 1];
      if (n->left != left || n->right != right) {
        return Corrupt("node at " + std::to_string(nodes[i]) +
                       " has wrong sibling links");
      }
    }
  }
  return Status::OK();
}

// A cheaper version of VerifyNode. Leaves not in the cache are read for their header only, while
// interior nodes are decoded fully to reach their children and bounds. The leaves are collected in
// key order along with their headers for the link check.
Status CdxStore::CheckShapeOf(const Tree& tree, uint32_t offset, int depth,
                              const NodeEntry* low, const NodeEntry* high, int* leaf_depth,
                              std::vector<uint32_t>* leaves, std::vector<NodeHeader>* headers,
                              uint64_t* entries, std::unordered_map<uint32_t, int>* seen) {
  const std::string where = "node at " + std::to_string(offset);
  if (depth > kMaxDepth) return Corrupt("tree is too deep");
  if (!bounds().Valid(offset)) return Corrupt(where + " is not a block of the file");
  if (!seen->emplace(offset, depth).second) return Corrupt(where + " is reached twice");
  // A node in the cache (changed, perhaps) is taken from there; a leaf on
  // disk is read for its header alone.
  NodeHeader header;
  auto cached = cache_.find(offset);
  // A cached node may hold committed changes not yet written, so it is preferred to the block on
  // disk.
  if (cached != cache_.end()) {
    if (cached->second.owner != tree.header) {
      return Corrupt(where + " is reached from two trees, or is a free block");
    }
    const Node& n = *cached->second.node;
    header = NodeHeader{n.leaf(), static_cast<int>(n.entries.size()), n.left, n.right};
  } else {
    uint8_t block[kBlockSize];
    RETURN_IF_ERROR(ReadBlock(offset, block));
    Status s = DecodeNodeHeader(block, offset, bounds(), &header);
    if (!s.ok()) return Corrupt(s);
  }
  if (header.leaf) {
    if (*leaf_depth < 0) *leaf_depth = depth;
    if (*leaf_depth != depth) return Corrupt(where + ": leaves on two levels");
    *entries += static_cast<uint64_t>(header.count);
    leaves->push_back(offset);
    headers->push_back(header);
    return Status::OK();
  }
  std::shared_ptr<const Node> node;
  RETURN_IF_ERROR(GetNode(tree, offset, &node));
  if (node->entries.empty()) return Corrupt(where + ": empty interior node");
  RETURN_IF_ERROR(CheckWithinParent(*node, low, high, where));
  // Decoding checked that the entries are in order.
  for (size_t i = 0; i < node->entries.size(); ++i) {
    RETURN_IF_ERROR(CheckShapeOf(tree, node->entries[i].child, depth + 1,
                                 i == 0 ? low : &node->entries[i - 1], &node->entries[i],
                                 leaf_depth, leaves, headers, entries, seen));
  }
  return Status::OK();
}

// Only the leaf level's sibling links are checked. Interior links are left to Verify().
Status CdxStore::CheckShape(const Tree& tree, uint64_t* entries) {
  *entries = 0;
  int leaf_depth = -1;
  std::vector<uint32_t> leaves;
  std::vector<NodeHeader> headers;
  std::unordered_map<uint32_t, int> seen;
  RETURN_IF_ERROR(CheckShapeOf(tree, root_of(tree), 0, nullptr, nullptr, &leaf_depth, &leaves,
                               &headers, entries, &seen));
  // The leaves, met in key order, must be chained in that order.
  for (size_t i = 0; i < leaves.size(); ++i) {
    const uint32_t left = i == 0 ? kNoSibling : leaves[i - 1];
    const uint32_t right = i + 1 == leaves.size() ? kNoSibling : leaves[i + 1];
    if (headers[i].left != left || headers[i].right != right) {
      return Corrupt("node at " + std::to_string(leaves[i]) + " has wrong sibling links");
    }
  }
  return Status::OK();
}

// Writing out ----------------------------------------------------------------

Status CdxStore::WriteBack() {
  std::vector<uint32_t> dirty;
  dirty.reserve(dirty_count_);
  for (const auto& [offset, slot] : cache_) {
    if (slot.dirty) dirty.push_back(offset);
  }
  std::sort(dirty.begin(), dirty.end());
  RunWriter writer(file_.get());
  std::vector<uint32_t> run;  // offsets in the writer, not yet on disk
  // Finishes the pending run, then marks its nodes clean and puts them back on the LRU list.
  auto settle = [&]() -> Status {
    RETURN_IF_ERROR(writer.Finish());
    for (uint32_t o : run) {
      Slot& slot = cache_[o];
      slot.dirty = false;
      --dirty_count_;
      lru_.push_front(o);
      slot.lru = lru_.begin();
      slot.in_lru = true;
    }
    run.clear();
    disk_size_ = std::max(disk_size_, writer.end());
    return Status::OK();
  };
  uint8_t block[kBlockSize];
  for (uint32_t o : dirty) {
    const Slot& slot = cache_[o];
    if (slot.node->kind == Node::Kind::kFree) {
      // Free blocks are encoded without any tree's key length or pad.
      EncodeNode(*slot.node, 0, 0, block);
    } else {
      auto t = trees_.find(slot.owner);
      // The kept size is an upper bound, and every change keeps it within
      // a node, so it serves here without counting the entries again.
      if (t != trees_.end() && slot.node->leaf() &&
          NodeLeafBytes(*slot.node, t->second.key_length, t->second.pad) > kLeafArea) {
        // Every change splits such leaves (FitAll); never write one.
        RETURN_IF_ERROR(settle());
        return Corrupt("leaf at " + std::to_string(o) + " is too full to write");
      }
      // The owner's tree is gone, so the node is discarded unwritten and no longer counted as
      // dirty.
      if (t == trees_.end()) {
        // A node of a tree dropped meanwhile that nothing reaches any more.
        cache_.erase(o);
        --dirty_count_;
        continue;
      }
      EncodeNode(*slot.node, t->second.key_length, t->second.pad, block);
    }
    // Breaks runs on the same conditions as RunWriter. `run` thus always lists exactly the blocks
    // in the writer's buffer.
    if (!run.empty() && (o != run.back() + kBlockSize || run.size() >= kWriteRun)) {
      RETURN_IF_ERROR(settle());
    }
    RETURN_IF_ERROR(writer.Add(o, block));
    run.push_back(o);
  }
  RETURN_IF_ERROR(settle());
  // Slots just made clean are back on the LRU list, so the cache is trimmed again.
  Evict();
  // Headers last: roots and the free list then point at written nodes.
  for (auto& [offset, state] : trees_) {
    if (!state.root_dirty) continue;
    uint8_t root[4];
    StoreLE32(root, state.root);
    RETURN_IF_ERROR(file_->WriteAt(offset, root, sizeof root));
    state.root_dirty = false;
  }
  if (free_dirty_) {
    uint8_t head[4];
    StoreLE32(head, free_head_);
    // The free-list head lives at byte 4 of the bag header at offset 0.
    RETURN_IF_ERROR(file_->WriteAt(4, head, sizeof head));
    free_dirty_ = false;
  }
  return Status::OK();
}

// A read-only store has nothing to write, so it reports success without touching the file.
// Otherwise the file is synced after the write-back only when `sync` is set.
Status CdxStore::Flush(bool sync) {
  if (read_only_) return Status::OK();
  RETURN_IF_ERROR(WriteBack());
  return sync ? file_->Sync() : Status::OK();
}

}  // namespace rt::tables::cdx
