// Saving state and reading program names allocate nothing: some hosts make
// these calls on their audio thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "core/brEQ.h"

namespace {
// Per thread, so only allocations made by the thread that sets it are counted.
thread_local bool counting = false;
std::atomic<int> allocations{0};

// Reports version 2400 and answers 0 to every other opcode.
VstIntPtr quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? 2400 : 0;
}
}  // namespace

void* operator new(std::size_t size) {
  if (counting) allocations.fetch_add(1);
  // malloc(0) may return null, which would be taken here for exhausted memory and throw, so a zero
  // size asks for one byte.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Forwards to the scalar form, which does the counting, so an array counts once.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (counting) allocations.fetch_add(1);
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// Every replaced new takes its memory from malloc, so each delete form must hand it back to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

TEST(RealTimeState, SavingAndNamesAllocateNothing) {
  brEQ* fx = createEffectInstance(&quietHost);
  ASSERT_NE(fx, nullptr);
  fx->setSampleRate(48000);
  fx->resume();
  // Cleared only after creation and resume, whose allocations are allowed.
  allocations = 0;
  counting = true;
  void* data = nullptr;
  const VstInt32 preset = fx->getChunk(&data, true);
  const VstInt32 bank = fx->getChunk(&data, false);
  char name[64];
  fx->getProgramName(name);
  fx->getProgramNameIndexed(0, 3, name);
  char rename[] = "Live";
  fx->setProgramName(rename);
  // Switched off before the checks, since gtest may allocate while reporting.
  counting = false;
  EXPECT_EQ(preset, kProgramRecordSize);
  EXPECT_EQ(bank, kBankChunkSize);
  EXPECT_EQ(allocations.load(), 0);
  delete fx;
}
