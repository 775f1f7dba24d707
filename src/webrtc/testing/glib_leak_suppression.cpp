// GLib allocates its first block of quarks in a library constructor and, once more quarks are
// needed than it holds (GStreamer registers thousands), replaces it and leaks the old block on
// purpose, since lock-free readers may still look into it. LeakSanitizer reports that block
// in every test that starts GStreamer. Only allocations made by library constructors are
// exempt; a leak anywhere else is still reported.
//
// OpenSSL keeps each thread's error queue until that thread ends; a DTLS streaming thread that
// is still winding down when a test process exits leaves its queue behind (ERR_clear_error
// makes it on first use). The same holds for each thread's random generators, which
// RAND_get0_public and RAND_get0_private make on first use. That is per-thread state, not a leak
// of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:_dl_init\nleak:ERR_clear_error\nleak:RAND_get0_public\nleak:RAND_get0_private\n";
}

// GLib is built without frame pointers: the fast unwinder stops inside it, and the block's
// stack would never reach _dl_init. The exact unwinder records whole allocation stacks.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
