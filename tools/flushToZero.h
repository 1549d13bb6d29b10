// Flush-to-zero as a host sets it on its audio threads, for one scope of the host's (the
// plug-in never touches it): on x86-64 with denormals-are-zero too, as aarch64's FZ also
// treats denormal inputs as zero.
#pragma once

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

class FlushToZero {
 public:
  FlushToZero() : saved_(get()) { set(saved_ | kBits); }
  ~FlushToZero() { set(saved_); }
  FlushToZero(const FlushToZero&) = delete;
  FlushToZero& operator=(const FlushToZero&) = delete;

 private:
#if defined(__x86_64__)
  using Word = unsigned;
  static constexpr Word kBits = 0x8040;  // FTZ | DAZ
  static Word get() { return _mm_getcsr(); }
  static void set(Word w) { _mm_setcsr(w); }
#elif defined(__aarch64__)
  using Word = unsigned long;
  static constexpr Word kBits = 1ul << 24;  // FPCR.FZ
  static Word get() {
    Word w;
    asm volatile("mrs %0, fpcr" : "=r"(w));
    return w;
  }
  static void set(Word w) { asm volatile("msr fpcr, %0" : : "r"(w)); }
#else
#error "no flush-to-zero control known for this CPU"
#endif
  Word saved_;
};
