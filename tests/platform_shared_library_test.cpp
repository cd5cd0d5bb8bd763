// Libraries opened at a feature's first use: a clear error when one is missing
// or lacks a call, and calls that work once bound.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/shared_library.h"

namespace mivo::platform {
namespace {

TEST(SharedLibrary, AMissingLibraryIsAnErrorThatNamesIt) {
  auto library = open_shared_library("libmivo-no-such-library.so.7");
  ASSERT_FALSE(library);
  // Only the start is compared, because the reason after the colon comes from the system's loader
  // and varies.
  EXPECT_TRUE(library.error().starts_with("could not load libmivo-no-such-library.so.7: ")) << library.error();
}

// One list of names serves twice: it declares the struct's pointers and tells MIVO_LOAD_CALLS what
// to look up, so the two cannot drift apart.
#define TEST_LIBC_CALLS(X) X(strlen) X(strcmp)
struct LibcCalls {
  TEST_LIBC_CALLS(MIVO_LIBRARY_CALL)
};

TEST(SharedLibrary, BoundCallsAreTheLibrarysOwn) {
  auto calls = MIVO_LOAD_CALLS(LibcCalls, "libc.so.6", TEST_LIBC_CALLS);
  ASSERT_TRUE(calls) << calls.error();
  ASSERT_NE(calls->strlen, nullptr);
  EXPECT_EQ(calls->strlen("seven c"), 7u);
  // strcmp promises only the sign of its result, not a particular value.
  EXPECT_LT(calls->strcmp("a", "b"), 0);
  auto missing = MIVO_LOAD_CALLS(LibcCalls, "libmivo-no-such-library.so.7", TEST_LIBC_CALLS);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("could not load libmivo-no-such-library.so.7: ")) << missing.error();
}

TEST(SharedLibrary, OneMissingCallBindsNothingAndIsNamed) {
  auto library = open_shared_library("libc.so.6");
  ASSERT_TRUE(library) << library.error();
  // A separate struct, because LibcCalls has no place for a name that libc lacks.
  struct {
    decltype(&::strlen) strlen = nullptr;
    decltype(&::strlen) absent = nullptr;
  } calls;
  auto bound = bind_calls(*library, {
                                        LibraryCall{"strlen", [&](void* p) { calls.strlen = reinterpret_cast<decltype(&::strlen)>(p); }},
                                        LibraryCall{"mivo_no_such_call", [&](void* p) { calls.absent = reinterpret_cast<decltype(&::strlen)>(p); }},
                                    });
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error(), "libc.so.6 has no mivo_no_such_call");
  // strlen exists and is listed first, yet its pointer is still null: one failed lookup leaves no
  // half-bound set behind.
  EXPECT_EQ(calls.strlen, nullptr);
  // A handle with no library open gives null for a name that libc does have.
  EXPECT_EQ(library_symbol(SharedLibrary{}, "strlen"), nullptr);
}

}  // namespace
}  // namespace mivo::platform
