// Work area: record buffer, movement, field access and order maintenance.
#include "runtime/tables/work_area.h"

#include <utility>

#include "runtime/api/runtime.h"
#include "runtime/tables/dbf_field.h"
#include "runtime/tables/work_area_set.h"

namespace rt::tables {

namespace {

// The innermost active KeyTrace, or null when field reads are not being recorded; each trace keeps
// the one it replaced and puts it back when destroyed, so traces nest like scopes.
KeyTrace* g_trace = nullptr;

// How many entries ahead a walk along an order prefetches its records.
constexpr int kReadAhead = 4;

// Swaps the record buffer with another for the life of the scope.
class BufferSwap {
 public:
  // Swapping in the constructor and again in the destructor restores both buffers even when a key
  // expression raises a runtime error while they are swapped.
  BufferSwap(std::string* a, std::string* b) : a_(a), b_(b) { a_->swap(*b_); }
  ~BufferSwap() { a_->swap(*b_); }

 private:
  std::string* a_;
  std::string* b_;
};

}  // namespace

KeyTrace::KeyTrace(int area, FieldSet* reads, bool* reads_other)
    : previous_(g_trace), area_(area), reads_(reads), reads_other_(reads_other) {
  g_trace = this;
}

KeyTrace::~KeyTrace() { g_trace = previous_; }

// Only the innermost trace learns of a read. With a trace on area 2, reading field 5 of area 2
// sets bit 5. Reading any field of area 3, or an index of kMaxFields or more, sets *reads_other_,
// which makes the order reads_all.
void KeyTrace::NoteRead(int area, int index) {
  KeyTrace* t = g_trace;
  if (t == nullptr) return;
  if (area == t->area_ && index >= 0 && static_cast<size_t>(index) < kMaxFields) {
    t->reads_->set(static_cast<size_t>(index));
  } else {
    *t->reads_other_ = true;
  }
}

WorkArea::WorkArea(int number, std::string alias, std::unique_ptr<DbfTable> table,
                   bool shared)
    : number_(number), alias_(std::move(alias)), table_(std::move(table)), shared_(shared) {
  // A new area starts on the phantom record: a blank buffer numbered one past the last record (11
  // for a 10-record table), with eof_ and bof_ at their true defaults.
  record_ = table_->BlankRecord();
  recno_ = table_->record_count() + 1;
}

WorkArea::~WorkArea() = default;

uint32_t WorkArea::RecordCount() {
  // Another program may have appended to a shared table since its header was last read.
  if (shared_) table_->RefreshCount();
  return table_->record_count();
}

Value WorkArea::GetField(int index) const {
  return DecodeField(table_->fields()[static_cast<size_t>(index)], record_.data());
}

// The table's own read-only reason is checked first, then every open order; the first unusable one
// is named in the error.
Status WorkArea::CheckWritable() const {
  if (!table_->read_only_reason().empty()) {
    return Status::InvalidArgument(table_->name(), table_->read_only_reason());
  }
  // A write would leave such an order disagreeing with the table.
  for (const auto& o : orders_) {
    if (!o->unusable.empty()) {
      return Status::InvalidArgument(
          table_->name(), "cannot be written while tag " + o->name + " of " +
                              o->bag->file_name() + " is open: its " + o->unusable);
    }
  }
  return Status::OK();
}

Status WorkArea::PutField(int index, const Value& v) {
  Status s = CheckWritable();
  if (!s.ok()) return s;
  if (eof_) {
    return Status::InvalidArgument(table_->name(),
                                   "no current record (at end of file); append or move first");
  }
  // The bytes as loaded are kept only at the first change after a load or write-back, so Flush can
  // compute each order's old key from them however many fields change.
  if (!dirty_) original_ = record_;
  std::string error;
  if (!EncodeField(table_->fields()[static_cast<size_t>(index)], v, record_.data(), &error)) {
    // The snapshot just taken is dropped again: dirty_ stays false, so the next first change takes
    // a fresh one.
    if (!dirty_) original_.clear();
    return Status::InvalidArgument(table_->name(), error);
  }
  dirty_ = true;
  // The changed bit lets Flush skip orders whose keys read none of the changed fields.
  changed_.set(static_cast<size_t>(index));
  return Status::OK();
}

Status WorkArea::SetDeleted(bool deleted) {
  Status s = CheckWritable();
  if (!s.ok()) return s;
  if (eof_) return Status::OK();  // nothing to delete at end of file
  if (!dirty_) original_ = record_;
  // The first byte is the deletion flag: '*' for deleted, a space otherwise.
  record_[0] = deleted ? '*' : ' ';
  dirty_ = true;
  return Status::OK();
}

// A number outside 1..count is not an error: it gives the phantom record. Loading drops any
// unwritten changes, which is why every mover calls Flush first.
Status WorkArea::Load(uint32_t recno) {
  if (recno < 1 || recno > table_->record_count()) {
    LoadPhantom();
    return Status::OK();
  }
  Status s = table_->ReadRecord(recno, record_.data());
  // On a read failure the area goes to end of file rather than staying on the record that failed.
  if (!s.ok()) {
    LoadPhantom();
    return s;
  }
  recno_ = recno;
  eof_ = false;
  dirty_ = false;
  changed_.reset();
  return Status::OK();
}

// A buffer of spaces of the record's length: not deleted and every field blank. The focused
// order's cursor is no longer on the current record, so the next skip must find it again.
void WorkArea::LoadPhantom() {
  record_.assign(table_->record_length(), ' ');
  recno_ = table_->record_count() + 1;
  eof_ = true;
  dirty_ = false;
  changed_.reset();
  cursor_synced_ = false;
}

// Each key type accepts only its own value type; any other, and every binary key, raises a runtime
// error naming the order, the value's type letter and the key text instead of returning a Status.
std::string WorkArea::KeyFromValue(const Order& o, const Value& raw) const {
  const Value& v = raw.deref();
  auto mismatch = [&](const char* want) -> std::string {
    Raise(ErrorInfo{"key of order " + o.name + " gives type " +
                        std::string(1, v.type_letter()) + " but the order holds " + want,
                    "KEY", {Value(o.key_text)}, "TABLES", kErrArgument, 0, 0,
                    table_->name()});
  };
  switch (o.key_type) {
    case KeyType::kCharacter:
      if (!v.is_string()) return mismatch("character keys");
      return EncodeCharacterKey(v.str(), o.key_length);
    case KeyType::kNumeric:
      if (!v.is_number()) return mismatch("numeric keys");
      return EncodeNumericKey(v.num());
    case KeyType::kDate:
      if (!v.is_date()) return mismatch("date keys");
      return EncodeDateKey(v.date().day);
    case KeyType::kLogical:
      if (!v.is_logical()) return mismatch("logical keys");
      return EncodeLogicalKey(v.logical());
    case KeyType::kBinary:
      break;
  }
  return mismatch("binary keys this runtime cannot compute");
}

// A cut key counts as included, since field_key is set only for orders without a FOR condition;
// cutting teaches the order nothing about the fields it reads.
std::string WorkArea::EvalKey(Order& o, bool* included) {
  if (!o.field_key.empty()) {
    *included = true;
    return EncodeCharacterKey(
        FieldKeyText(o.field_key, table_->fields(), record_.data()), o.key_length);
  }
  return EvaluateKey(o, included);
}

std::string WorkArea::EvaluateKey(Order& o, bool* included) {
  // An unusable order raises a runtime error here rather than computing a key.
  if (!o.unusable.empty()) {
    Raise(ErrorInfo{"order " + o.name + " cannot compute keys: its " + o.unusable, "KEY",
                    {Value(o.key_text)}, "TABLES", kErrArgument, 0, 0, o.bag->file_name()});
  }
  // Key and FOR blocks read fields of the current area, so this area is made current while they
  // run.
  CurrentAreaScope scope(number_);
  FieldSet reads;
  bool other = false;
  Value key;
  {
    KeyTrace trace(number_, &reads, &other);
    key = o.key_block->Eval({});
    *included = o.for_block ? o.for_block->Eval({}).is_true() : true;
  }
  // Reads are merged only after both blocks ran, and only ever grow: a field read on any record
  // keeps the order affected by it. The trace ends before KeyFromValue, which is not traced.
  o.reads |= reads;
  if (other) o.reads_all = true;
  return KeyFromValue(o, key);
}

// n counts orders from 1; 0 takes the focused order.
std::string WorkArea::KeyOf(int n, bool* included) {
  return EvaluateKey(*orders_[static_cast<size_t>((n ? n : focus_) - 1)], included);
}

Status WorkArea::Flush() {
  if (!dirty_) return Status::OK();
  struct Change {
    Order* order;
    std::string old_key, new_key;
    bool old_in, new_in;
  };
  std::vector<Change> changes;
  // Every key is computed before anything is written, so an error in a key
  // expression leaves table and orders as they were.
  for (auto& op : orders_) {
    Order& o = *op;
    // An order reading fields {1, 3} is not touched by a change to field 2 alone, unless it is
    // reads_all.
    if (!o.reads_all && (o.reads & changed_).none()) continue;
    Change c{&o, {}, {}, false, false};
    {
      // The old key is computed on the bytes as loaded, swapped in for the scope; the new key then
      // on the changed buffer.
      BufferSwap swap(&record_, &original_);
      c.old_key = EvalKey(o, &c.old_in);
    }
    c.new_key = EvalKey(o, &c.new_in);
    // Only orders whose key or inclusion actually differs are updated.
    if (c.old_key != c.new_key || c.old_in != c.new_in) changes.push_back(std::move(c));
  }
  Status s = table_->WriteRecord(recno_, record_.data());
  if (!s.ok()) return s;
  // The record counts as written once the table write succeeds, even if an order update below then
  // fails.
  dirty_ = false;
  changed_.reset();
  const Order* focused = focus_ > 0 ? orders_[static_cast<size_t>(focus_ - 1)].get() : nullptr;
  for (Change& c : changes) {
    KeyBatch* batch = c.order->batch.get();
    // Only an out-of-focus order with a batch gathers changes, and only while KeyBatchBytes() is
    // above zero; the focused order is updated at once so moving along it sees the change.
    if (batch != nullptr && c.order != focused && KeyBatchBytes() > 0) {
      // A second change of one record in a batch would make the order of
      // the batch's operations matter: apply the first one before.
      if (batch->full() || batch->Holds(recno_)) {
        s = c.order->bag->ApplyBatch(c.order->tag, batch);
        if (!s.ok()) return s;
      }
      batch->Add(c.old_key, c.old_in, c.new_key, c.new_in, recno_);
      continue;
    }
    // A key changed from "B" to "A" deletes entry ("B", recno) and inserts ("A", recno); a record
    // leaving the FOR condition only loses its entry.
    if (c.old_in) {
      s = c.order->bag->Delete(c.order->tag, c.old_key, recno_);
      if (!s.ok()) return s;
    }
    if (c.new_in) {
      s = c.order->bag->Insert(c.order->tag, c.new_key, recno_);
      if (!s.ok()) return s;
    }
    // The focused order's entry for this record moved, so its cursor must be placed again before
    // the next skip.
    if (c.order == focused) cursor_synced_ = false;
  }
  return Status::OK();
}

// Stops at the first batch that fails, leaving later orders' batches unapplied.
Status WorkArea::ApplyKeyBatches() {
  for (auto& o : orders_) {
    if (o->batch == nullptr || o->batch->empty()) continue;
    Status s = o->bag->ApplyBatch(o->tag, o->batch.get());
    if (!s.ok()) return s;
  }
  return Status::OK();
}

// Each later step runs even after a failure, so the table header and every bag still reach their
// files; the first error is returned. Key batches are applied only when the record was written
// back.
Status WorkArea::Commit() {
  Status first = Flush();
  if (first.ok()) first = ApplyKeyBatches();
  Status s = table_->Sync();
  if (first.ok()) first = s;
  for (auto& bag : bags_) {
    s = bag->Flush();
    if (first.ok()) first = s;
  }
  return first;
}

Status WorkArea::Close() {
  Status first = Commit();
  // Orders point at their bags, so they go before the bags are closed; every bag is closed even
  // after a failure.
  orders_.clear();
  for (auto& bag : bags_) {
    Status s = bag->Close();
    if (first.ok()) first = s;
  }
  bags_.clear();
  focus_ = 0;
  return first;
}

void WorkArea::Abandon() {
  // Clearing dirty_ discards the buffered changes, and the bags are destroyed without Close being
  // called.
  dirty_ = false;
  orders_.clear();
  bags_.clear();
  focus_ = 0;
}

Status WorkArea::GoTo(uint32_t recno) {
  // When writing back fails the area stays where it was.
  Status s = Flush();
  if (!s.ok()) return s;
  bof_ = false;
  cursor_synced_ = false;
  // A number past the end lands on the phantom record with eof set.
  return Load(recno);
}

Status WorkArea::GoTop() { return GoToEnd(/*top=*/true); }

Status WorkArea::GoBottom() { return GoToEnd(/*top=*/false); }

// The first (top) or last record, along the order in focus or in record
// order; an empty table or order leaves the area at its phantom record.
Status WorkArea::GoToEnd(bool top) {
  Status s = Flush();
  if (!s.ok()) return s;
  bof_ = false;
  if (focus_ > 0) {
    Order& o = *orders_[static_cast<size_t>(focus_ - 1)];
    s = top ? o.cursor->First() : o.cursor->Last();
    if (!s.ok()) return s;
    // An empty order gives the phantom record with both eof and bof set.
    if (!o.cursor->Valid()) {
      LoadPhantom();
      bof_ = true;
      return Status::OK();
    }
    s = Load(o.cursor->recno());
    cursor_synced_ = s.ok();
    return s;
  }
  // In record order an empty table likewise sets eof and bof; otherwise record 1 or the last one
  // is loaded.
  if (table_->record_count() == 0) {
    LoadPhantom();
    bof_ = true;
    return Status::OK();
  }
  return Load(top ? 1 : table_->record_count());
}

Status WorkArea::SyncCursor(Order& o, bool* on_record) {
  // Nothing has moved the cursor or changed its entry since it was placed on this record.
  if (cursor_synced_ && o.cursor->Valid() && o.cursor->recno() == recno_) {
    *on_record = true;
    return Status::OK();
  }
  if (!o.unusable.empty()) {
    // The record's key cannot be computed: find its entry by walking the
    // stored keys.  A record the order does not hold leaves the cursor at
    // the end.
    Status s = o.cursor->First();
    while (s.ok() && o.cursor->Valid() && o.cursor->recno() != recno_) s = o.cursor->Next();
    *on_record = s.ok() && o.cursor->Valid();
    return s;
  }
  // Callers flush first, so the buffer matches the file and the key computed now is the one the
  // order holds; SeekEntry looks for it with this record number.
  bool included = false;
  std::string key = EvalKey(o, &included);
  bool found = false;
  Status s = o.cursor->SeekEntry(key, recno_, &found);
  *on_record = found;
  return s;
}

Status WorkArea::Skip(int64_t n) {
  Status s = Flush();
  if (!s.ok()) return s;
  bof_ = false;
  // Skip(0) rereads the current record from the table, except at end of file.
  if (n == 0) {
    if (eof_) return Status::OK();
    return Load(recno_);
  }
  if (focus_ == 0) {
    int64_t count = table_->record_count();
    int64_t target = static_cast<int64_t>(recno_) + n;
    // Stepping back from end of file counts from one past the current last record: with 10
    // records, Skip(-1) gives record 10.
    if (eof_ && n < 0) target = count + 1 + n;
    // At record 8 of 10, Skip(5) aims at 13 and lands on the phantom record; at record 2, Skip(-5)
    // aims at -3 and stays on record 1 with bof set.
    if (target > count) {
      LoadPhantom();
      return Status::OK();
    }
    if (target < 1) {
      if (count == 0) {
        LoadPhantom();
      } else {
        s = Load(1);
      }
      bof_ = true;
      return s;
    }
    return Load(static_cast<uint32_t>(target));
  }

  Order& o = *orders_[static_cast<size_t>(focus_ - 1)];
  IndexCursor& c = *o.cursor;
  int64_t steps = n > 0 ? n : -n;
  // From end of file, moving back starts at the last entry, which is the first step: Skip(-2) ends
  // on the second-last entry.
  if (eof_) {
    if (n > 0) return Status::OK();  // already past the end
    s = c.Last();
    if (!s.ok()) return s;
    --steps;
  } else {
    bool on = false;
    s = SyncCursor(o, &on);
    if (!s.ok()) return s;
    // Off its entry (a FOR condition left it out), the cursor already sits
    // on the next entry: that counts as the first step forward.
    if (!on && n > 0) --steps;
  }
  while (steps > 0 && c.Valid()) {
    s = n > 0 ? c.Next() : c.Prev();
    if (!s.ok()) return s;
    --steps;
  }
  if (!c.Valid()) {
    // Running off the bottom, or an order with no entries, gives the phantom record.
    if (n > 0 || c.eof()) {
      LoadPhantom();
      return Status::OK();
    }
    // Ran off the top: stay on the first record with BOF set.
    s = c.First();
    if (!s.ok()) return s;
    if (!c.Valid()) {
      LoadPhantom();
    } else {
      s = Load(c.recno());
      cursor_synced_ = s.ok();
    }
    bof_ = true;
    return s;
  }
  s = Load(c.recno());
  cursor_synced_ = s.ok();
  // The records a walk reaches next lie anywhere in the table: start
  // fetching one a few steps ahead while this one is worked on.
  if (n == 1) table_->Prefetch(c.RecnoAhead(kReadAhead));
  return s;
}

Status WorkArea::Seek(const Value& raw, bool soft, bool last) {
  Status s = Flush();
  if (!s.ok()) return s;
  if (focus_ == 0) {
    return Status::InvalidArgument(table_->name(), "seeking needs an order in focus");
  }
  Order& o = *orders_[static_cast<size_t>(focus_ - 1)];
  const Value& v = raw.deref();
  std::string key;
  switch (o.key_type) {
    case KeyType::kCharacter:
      if (v.is_string()) {
        // A character order also takes a date, as its YYYYMMDD text; any other type fails with a
        // Status here.
        key = v.str();
      } else if (v.is_date()) {
        key = DateToDtos(v.date());  // a date seeks its YYYYMMDD text
      } else {
        return Status::InvalidArgument(table_->name(), "order " + o.name +
                                                           " holds character keys; the seek key has type " +
                                                           std::string(1, v.type_letter()));
      }
      // A key longer than the order's keys is cut to their length; a shorter one is sought as
      // given.
      if (key.size() > static_cast<size_t>(o.key_length)) key.resize(static_cast<size_t>(o.key_length));
      break;
    default:
      // Other key types go through KeyFromValue, which raises a runtime error on a mismatched type
      // instead of returning a Status.
      key = KeyFromValue(o, v);
      break;
  }
  bool found = false;
  s = last ? o.cursor->SeekLast(key, &found) : o.cursor->Seek(key, &found);
  if (!s.ok()) return s;
  bof_ = false;
  found_ = found;
  // A soft seek that finds nothing still lands on the entry where the cursor stopped, when there
  // is one; otherwise the area goes to the phantom record. found_ tells the two apart.
  if (o.cursor->Valid() && (found || soft)) {
    s = Load(o.cursor->recno());
    cursor_synced_ = s.ok();
    return s;
  }
  LoadPhantom();
  return Status::OK();
}

Status WorkArea::Append() {
  Status s = Flush();
  if (!s.ok()) return s;
  // CheckWritable rules out unusable orders, so every key below can be computed.
  s = CheckWritable();
  if (!s.ok()) return s;
  if (shared_) {
    // Another program appending at the same moment would take the same
    // record number: appends to a shared table take turns.
    s = table_->HoldAppendLock();
    if (!s.ok()) return s;
    s = table_->RefreshCount();
    if (!s.ok()) return s;
  }
  // The blank record's keys are computed with it swapped into the buffer, before the record is
  // written, so an error in a key expression leaves the table unchanged.
  std::string blank = table_->BlankRecord();
  std::vector<std::pair<std::string, bool>> keys;
  {
    BufferSwap swap(&record_, &blank);
    for (auto& o : orders_) {
      bool in = false;
      std::string k = EvalKey(*o, &in);
      keys.emplace_back(std::move(k), in);
    }
  }
  uint32_t recno = 0;
  s = table_->AppendRecord(blank.data(), &recno);
  if (!s.ok()) return s;
  // The appended record becomes current, with no unwritten changes.
  record_ = std::move(blank);
  recno_ = recno;
  eof_ = bof_ = false;
  dirty_ = false;
  changed_.reset();
  cursor_synced_ = false;
  // keys[i] belongs to orders_[i]; each order whose FOR condition takes the blank record in gets
  // its entry at once, bypassing any batch, focused or not.
  for (size_t i = 0; i < orders_.size(); ++i) {
    if (!keys[i].second) continue;
    s = orders_[i]->bag->Insert(orders_[i]->tag, keys[i].first, recno);
    if (!s.ok()) return s;
  }
  return Status::OK();
}

}  // namespace rt::tables
