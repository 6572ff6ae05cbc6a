// A temporary folder that lives as long as its owner: made empty under
// $TMPDIR (or /tmp) when constructed, removed with everything in it when
// destroyed.  Tests hold one as a local, a fixture member or a suite-level
// object, so the folder goes whether the test passed or failed.
#ifndef TESTS_TESTING_TEMP_FOLDER_H_
#define TESTS_TESTING_TEMP_FOLDER_H_

#include <string>
#include <string_view>
#include <utility>

namespace testing_support {

class TempFolder {
 public:
  // Makes $TMPDIR/<prefix>XXXXXX; a folder that cannot be made fails the
  // test that asked for it and leaves path() empty.
  explicit TempFolder(std::string_view prefix);
  ~TempFolder();
  // A moved-from folder owns nothing and removes nothing.
  TempFolder(TempFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

}  // namespace testing_support

#endif  // TESTS_TESTING_TEMP_FOLDER_H_
