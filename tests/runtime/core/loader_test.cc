// Loading and unloading modules.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "runtime/api/runtime.h"
#include "tests/testing/libraries.h"
#include "tests/testing/temp_folder.h"

namespace {

using testing_support::BinDir;

TEST(Loader, AttachRegistersAndDetachWithdraws) {
  rt::InitRuntime();
  // The handle returned here is what UnloadModule takes to withdraw everything the module
  // registered.
  void* handle = rt::LoadModule(BinDir() + "/libsample_module.so");
  const rt::FunctionEntry* e = rt::FindFunction("sample_twice");
  ASSERT_NE(e, nullptr);
  // Looked up as "sample_twice" but called and withdrawn as "SAMPLE_TWICE", so the lookup ignores
  // case.
  EXPECT_EQ(e->params, 1);
  EXPECT_FALSE(e->class_fn);
  EXPECT_TRUE(rt::FindFunction("SAMPLE_CLASS")->class_fn);
  EXPECT_EQ(rt::Call("SAMPLE_TWICE", {21}).num(), 42);
  // The module's load hook also created this memory variable.
  EXPECT_EQ(rt::GetMemvar("SAMPLE_LITERAL").str(), "created at load");
  rt::UnloadModule(handle);
  EXPECT_EQ(rt::FindFunction("SAMPLE_TWICE"), nullptr);
  EXPECT_EQ(rt::FindFunction("SAMPLE_CLASS"), nullptr);
}

TEST(Loader, BadModulesAreClearErrors) {
  rt::InitRuntime();
  const testing_support::TempFolder folder("loader");
  const std::string broken = folder / "broken_module.so";
  // A file that exists but holds plain text, so the dynamic loader rejects it.
  std::ofstream(broken) << "this is not a library";
  struct Case {
    std::string path;
    const char* expected;
  };
  const Case cases[] = {
      {"/nonexistent/libnothing.so", "no such file"},
      {broken, "cannot load module"},
      {BinDir() + "/libno_hooks_module.so", "has no module hooks"},
  };
  for (const Case& c : cases) {
    std::string message;
    std::vector<rt::ChainEntry> chain;
    // Each failure must be a catchable runtime error whose message gives both the reason and the
    // path.
    EXPECT_FALSE(rt::RunProtected([&] { rt::LoadModule(c.path); }, &message, &chain));
    EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    EXPECT_NE(message.find(c.path), std::string::npos) << message;
  }
}

}  // namespace
