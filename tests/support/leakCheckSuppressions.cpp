// Linked into every test program and the command-line host.
// Fontconfig keeps its pattern caches in a form the leak checker cannot trace
// (offsets, not pointers), so under AddressSanitizer every text drawn through
// pango reports them as leaked at exit. They are the library's lifetime
// caches, not leaks of ours. Mesa's software OpenGL driver, which peer
// plug-ins' editors bring in, keeps a few blocks for the process's life too.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:swrast_dri.so\n";
}
