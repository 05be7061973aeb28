// Exhausted memory around a component call: whichever allocation fails, the
// created instance is released and the call's result is freed. This program
// replaces the global allocation functions so that a test can make the Nth
// allocation from now fail, as a host that runs out of memory would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "platform/env.h"
#include "scripted_component.h"

namespace {

// 0: no allocation fails. n > 0: the nth allocation from now fails.
long g_fail_countdown = 0;

void* Allocate(std::size_t size) {
  if (g_fail_countdown > 0 && --g_fail_countdown == 0) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void* operator new(std::size_t size) {
  void* p = Allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace wendle {
namespace {

// Creates an instance and calls a method that answers with a text long
// enough to need an allocation of its own; an allocation that fails ends it
// with std::bad_alloc. A text result left uncleared shows as a leak under the
// sanitizers; an instance left unreleased shows in alive().
TEST(ComponentMemoryTest, FailedAllocationLeavesNoInstanceBehind) {
  test::ScriptedComponent component;
  component.OnText("SOF_GetUserList", std::string(100, 'u'));
  std::unique_ptr<Env> env = Env::NewPlatformEnv();
  bool completed = false;
  for (long n = 1; !completed && n < 1000; ++n) {
    g_fail_countdown = n;
    try {
      std::unique_ptr<ComObject> object = env->CreateComObject(WENDLE_CERT_CLSID);
      int32_t dispid = 0;
      ComValue result;
      if (object && object->GetIDsOfNames(u"SOF_GetUserList", &dispid)) {
        object->Invoke(dispid, {}, &result);
      }
      completed = g_fail_countdown > 0;
    } catch (const std::bad_alloc&) {
    }
    g_fail_countdown = 0;
    ASSERT_EQ(component.alive(), 0) << "allocation " << n << " failed";
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(component.created(), 0);
}

}  // namespace
}  // namespace wendle
