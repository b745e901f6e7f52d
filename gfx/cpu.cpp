// Which vector instructions the processor has.
#include "gfx/cpu.h"

namespace gfx {

bool CanRun(VectorPath path) {
    switch (path) {
        case VectorPath::Plain:
            return true;
#if TELVO_SSE2
        case VectorPath::Sse2:
            return true;  // part of x86-64, and of the WebAssembly build with vectors
#endif
#if TELVO_X86
        case VectorPath::Avx2:
            // Every processor with AVX2 has BMI2 too; its shifts save moves.
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
        case VectorPath::Avx512:
            // The byte permutes (VBMI) come with every AVX-512 processor since
            // 2019; asking for them keeps one AVX-512 form instead of two.
            return CanRun(VectorPath::Avx2) && __builtin_cpu_supports("avx512f") &&
                   __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                   __builtin_cpu_supports("avx512vbmi");
#endif
        default:
            return false;
    }
}

VectorPath BestVectorPath() {
    static const VectorPath best = [] {
        VectorPath found = VectorPath::Plain;
        for (VectorPath path : kVectorPaths)
            if (CanRun(path)) found = path;
        return found;
    }();
    return best;
}

const char* VectorPathName(VectorPath path) {
    switch (path) {
        case VectorPath::Plain:
            return "plain";
        case VectorPath::Sse2:
            return "sse2";
        case VectorPath::Avx2:
            return "avx2";
        case VectorPath::Avx512:
            return "avx512";
    }
    return "?";
}

}  // namespace gfx
