// What the stages after the markers share: eight samples as one vector,
// the processor versions of their loops and the wrap-around arithmetic.
#pragma once

#include <cstdint>
#include <cstring>

// The steps with sample loops are written once, as bodies inlined into one
// version per code path (JpegSimd.cpp picks the path): compiled for the
// processor family's baseline at the levels none and sse2 (sse2 adding its
// own colour conversion and transform), and for AVX2. All compute the same
// integers.
#define VECTOR_BODY [[gnu::always_inline]] inline
#if defined(__x86_64__)
#define VECTOR_AVX2 __attribute__((target("avx2")))
#else
#define VECTOR_AVX2
#endif

// Eight samples as one value of the compilers' vector extension: the
// operations are the element-wise C ones, in whatever vector registers the
// target has.
typedef int32_t Lanes __attribute__((vector_size(32)));
typedef uint32_t UnsignedLanes __attribute__((vector_size(32)));

// Four samples, for steps whose shuffles are to stay within four lanes,
// which every vector unit has.
typedef int32_t Quad __attribute__((vector_size(16)));

// Samples from memory of any alignment into a vector of either width, and back.
template <class Vector>
inline Vector loadVector(const int32_t* p) {
    Vector v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class Vector>
inline void store(int32_t* p, Vector v) {
    std::memcpy(p, &v, sizeof v);
}
inline Lanes load(const int32_t* p) { return loadVector<Lanes>(p); }
inline Quad loadQuad(const int32_t* p) { return loadVector<Quad>(p); }

// Coefficient arithmetic is 32-bit with wrap-around, as on the machine the
// decoder was made for: damaged data may give huge coefficients, and they
// must give wrong pixels, not undefined behaviour. Sums and products run in
// uint32_t; divisions and shifts take the signed value. The transform ends
// with ">> 15", so every sample after it lies within +-2^16 and the later
// steps need no such care.
inline int32_t s32(uint32_t v) { return static_cast<int32_t>(v); }
inline uint32_t u32(int32_t v) { return static_cast<uint32_t>(v); }
