// Marks a hot integer loop function to be compiled twice, for AVX2 and for
// the baseline, the loader choosing by the processor (GNU ifunc). Off where
// ifunc is missing (Windows) and in sanitizer builds.
#pragma once

#if defined(__x86_64__) && defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#if defined(__has_feature)
#if !__has_feature(address_sanitizer) && !__has_feature(thread_sanitizer) && !__has_feature(memory_sanitizer)
#define OCULA_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#else
#define OCULA_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#endif

#ifndef OCULA_VECTOR_CLONES
#define OCULA_VECTOR_CLONES
#endif

#define OCULA_INLINE inline __attribute__((always_inline))
