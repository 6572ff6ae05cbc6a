// Temporary folders for tests (see temp_folder.h).
#include "tests/testing/temp_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace testing_support {

namespace {

std::string TempRoot() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// Lets the owner in again, everywhere below `root`: a test may take write
// or search rights off a file or folder it made, and remove_all needs
// them back to empty the folder.
void GiveBackRights(const std::filesystem::path& root) {
  ::chmod(root.c_str(), 0700);
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
  }
}

}  // namespace

TempFolder::TempFolder(std::string_view prefix) {
  std::string templ = TempRoot() + "/" + std::string(prefix) + "XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary folder " << templ << ": " << std::strerror(errno);
    return;
  }
  path_ = templ;
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  std::error_code ec;
  if (std::filesystem::remove_all(path_, ec) == static_cast<std::uintmax_t>(-1) || ec) {
    GiveBackRights(path_);
    ec.clear();
    std::filesystem::remove_all(path_, ec);
  }
  if (ec) ADD_FAILURE() << "cannot remove the temporary folder " << path_ << ": " << ec.message();
}

std::string TempFolder::operator/(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

}  // namespace testing_support
