// What the run writes into each record, computed by the functions in force
// under the names CALCMMWR, DATE and TIME.
//
// Each is called once per record, as the run always did, unless its
// registration allows a result to be reused (rt::Reuse): the library's own
// CALCMMWR gives the same week and year for the same date, so records of one
// date (the walk meets them one after another) share one call; the
// runtime's own DATE() and TIME() change once a second, so they are called
// again only when the clock's second has moved.  A program's own function
// registered under one of these names says nothing of the kind and is
// called for every record.
#ifndef MODULE_RECORD_RESULTS_H_
#define MODULE_RECORD_RESULTS_H_

#include <cstdint>

#include "runtime/api/runtime.h"

namespace vornex {

class RecordResults {
 public:
  // `work` is the run's array for CALCMMWR: week, year, date.
  explicit RecordResults(const rt::ArrayPtr& work);

  // Puts the MMWR week and year of `date` into the first two elements of the
  // work array (blanks when CALCMMWR gives none), `date` into the third.
  void Mmwr(const rt::Value& date);
  // DATE() and TIME() for the record's stamp.
  const rt::Value& Date();
  const rt::Value& Time();

 private:
  // One remembered result and what it holds for: the registration that gave
  // it and the date or second it was asked for.
  struct Kept {
    const rt::FunctionEntry* entry = nullptr;
    int64_t at = 0;
  };
  const rt::Value& Stamp(const rt::FunctionName& name, Kept* kept, rt::Value* value);

  rt::ArrayPtr work_;
  rt::Value args_[4];
  rt::Value blanks_;
  Kept mmwr_kept_;
  rt::Value week_, year_;
  Kept date_kept_, time_kept_;
  rt::Value date_, time_;
};

}  // namespace vornex

#endif  // MODULE_RECORD_RESULTS_H_
