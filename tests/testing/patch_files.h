// The files of a data folder that the patch writes, which the tests compare
// byte for byte before and after a run that must leave them as they were.
#ifndef TESTS_TESTING_PATCH_FILES_H_
#define TESTS_TESTING_PATCH_FILES_H_

namespace testing_support {

inline constexpr const char* kPatchFiles[] = {"MORBREPT.DBF", "MOR01.CDX", "MORBUPLD.DBF",
                                              "MUP01.CDX", "SYSLOG.DBF"};

}  // namespace testing_support

#endif  // TESTS_TESTING_PATCH_FILES_H_
