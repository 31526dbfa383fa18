// Libraries loaded at run time: a library that is there gives its names, one
// that is not, or a name it does not have, gives nothing, and a binding to a
// missing name is left empty, so a caller never calls through a stale one.
#include "console/terminal/shared_library.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace vornakel {
namespace {

TEST(SharedLibrary, GivesWhatIsThereAndNothingElse) {
  EXPECT_EQ(shared_library_load("libvornakel-not-there.so.1"), nullptr);
  EXPECT_EQ(shared_library_load(""), nullptr);
  EXPECT_EQ(shared_library_load(nullptr), nullptr);
  EXPECT_EQ(shared_library_symbol(nullptr, "getpid"), nullptr);

  void* c_library = shared_library_load("libc.so.6");
  ASSERT_NE(c_library, nullptr);
  decltype(&::getpid) own_getpid = nullptr;
  ASSERT_TRUE(shared_library_bind(c_library, own_getpid, "getpid"));
  EXPECT_EQ(own_getpid(), ::getpid());

  EXPECT_FALSE(shared_library_bind(c_library, own_getpid, "vornakel_no_such_function"));
  EXPECT_EQ(own_getpid, nullptr);
}

}  // namespace
}  // namespace vornakel
