// The MMWR week and year and the stamp of each record of the run.
#include "module/record_results.h"

namespace vornex {
namespace {

const rt::FunctionName kCalcMmwr("CALCMMWR");
const rt::FunctionName kDate("DATE");
const rt::FunctionName kTime("TIME");

// The registration in force when it allows `reuse`, else nullptr.
const rt::FunctionEntry* Reusable(const rt::FunctionName& name, rt::Reuse reuse) {
  // Gives the registration only when its reuse kind is exactly `reuse`; an unregistered name also
  // yields nullptr, which turns each cache check below into a fresh call.
  const rt::FunctionEntry* entry = name.Find();
  return entry != nullptr && entry->reuse == reuse ? entry : nullptr;
}

}  // namespace

// args_ passes the work array and the element numbers 1, 2 and 3 to CALCMMWR; blanks_ holds the
// result of SPACE(2), computed once here.
RecordResults::RecordResults(const rt::ArrayPtr& work)
    : work_(work), args_{work, 1, 2, 3}, blanks_(rt::Call("SPACE", {2})) {}

void RecordResults::Mmwr(const rt::Value& date) {
  work_->items[2] = date;
  const rt::FunctionEntry* reusable = Reusable(kCalcMmwr, rt::Reuse::kSameArguments);
  const int64_t day = date.is_date() ? date.date().day : 0;
  // Reuse needs both the registration that gave the kept result and the same day: with two records
  // of one date in a row, the second copies week_ and year_ without a call.
  if (reusable != nullptr && reusable == mmwr_kept_.entry && date.is_date() &&
      day == mmwr_kept_.at) {
    work_->items[0] = week_;
    work_->items[1] = year_;
    return;
  }
  // Blanks go in first, so whatever CALCMMWR leaves unwritten reads as blanks.
  work_->items[0] = blanks_;
  work_->items[1] = blanks_;
  rt::Call(kCalcMmwr, args_);
  // A non-date keeps a null entry, so no later record can match it.
  mmwr_kept_ = Kept{date.is_date() ? reusable : nullptr, day};
  week_ = work_->items[0];
  year_ = work_->items[1];
}

const rt::Value& RecordResults::Date() { return Stamp(kDate, &date_kept_, &date_); }

const rt::Value& RecordResults::Time() { return Stamp(kTime, &time_kept_, &time_); }

const rt::Value& RecordResults::Stamp(const rt::FunctionName& name, Kept* kept,
                                      rt::Value* value) {
  const rt::FunctionEntry* reusable = Reusable(name, rt::Reuse::kSameSecond);
  if (reusable == nullptr) {
    *kept = Kept{};
    *value = rt::Call(name);
    return *value;
  }
  const int64_t second = rt::ClockSecond();
  // Called again when the registration changed or the clock's second moved; within one second the
  // kept value is returned.
  if (reusable != kept->entry || second != kept->at) {
    *value = rt::Call(name);
    *kept = Kept{reusable, second};
  }
  return *value;
}

}  // namespace vornex
