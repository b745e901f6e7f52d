// The web toolchain's C++ library predates std::atomic_ref. The program
// uses only its load and store; the compiler's atomic built-ins give them.
// Included by the web build (compat/prelude.h); only where the library lacks it.
#pragma once
#include <atomic>

#if !defined(__cpp_lib_atomic_ref)
namespace std {
template <class T>
struct atomic_ref {
    explicit atomic_ref(T& object) : object_(&object) {}
    T load(memory_order order = memory_order_seq_cst) const {
        return __atomic_load_n(object_, static_cast<int>(order));
    }
    void store(T value, memory_order order = memory_order_seq_cst) const {
        __atomic_store_n(object_, value, static_cast<int>(order));
    }
    operator T() const { return load(); }

   private:
    T* object_;
};
}  // namespace std
#endif
