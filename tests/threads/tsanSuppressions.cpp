// ThreadSanitizer's suppressions for this test program.
//
// The drawing libraries are not instrumented: ThreadSanitizer sees their
// memory accesses through the intercepted memcpy, memset and allocations, but
// not the atomics and locks they guard them with, so it reports their inner
// hand-overs as races.
//  - fontconfig is initialised by pango on a thread of its own at the first
//    text laid out;
//  - cairo recycles path and pattern objects through lock-free pools, glib's
//    slice allocator hands blocks between per-thread magazines under its own
//    locks, and harfbuzz fills its shared caches with atomics: two editors
//    drawing on two threads, each into its own surface, meet there.
// None of these reports involve data of ours.
extern "C" __attribute__((visibility("default"), used)) const char* __tsan_default_suppressions() {
  return "race:libfontconfig.so\n"
         "race:libcairo.so\n"
         "race:libglib-2.0.so\n"
         "race:libharfbuzz.so\n";
}
