// The processor's vector instructions, for the few loops that run for every
// pixel of every frame. Each such loop has a plain form and forms for the
// instruction sets below; the best one the processor has is chosen when the
// program runs, so one build serves old and new machines alike.
#pragma once

namespace gfx {

// In rising order; each includes the ones before it.
enum class VectorPath { Plain, Sse2, Avx2, Avx512 };
constexpr VectorPath kVectorPaths[] = {VectorPath::Plain, VectorPath::Sse2, VectorPath::Avx2,
                                       VectorPath::Avx512};

// Whether this processor (and its operating system) runs `path`. Plain runs
// everywhere; the others only on x86-64 builds.
bool CanRun(VectorPath path);
// The best path this processor runs, found once.
VectorPath BestVectorPath();
const char* VectorPathName(VectorPath path);

}  // namespace gfx

// The x86-64 forms are compiled for their instruction set function by
// function, whatever the build's own target, and only called where CanRun
// says so (SSE2 is part of x86-64 itself). Other targets get the plain
// forms alone.
#if defined(__x86_64__)
#define TELVO_X86 1
#define TELVO_AVX2 __attribute__((target("avx2,bmi,bmi2")))
#define TELVO_AVX512 __attribute__((target("avx2,bmi,bmi2,avx512f,avx512bw,avx512vl,avx512vbmi")))
#else
#define TELVO_X86 0
#endif
// The SSE2 forms also serve a WebAssembly build made for its 128-bit
// vectors (-msimd128 -msse2): the toolchain's SSE2 header maps each of
// those instructions onto them, and the forms give the same bytes there.
#if TELVO_X86 || (defined(__wasm_simd128__) && defined(__SSE2__))
#define TELVO_SSE2 1
#else
#define TELVO_SSE2 0
#endif
