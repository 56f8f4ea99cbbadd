// Built without debug information and with its symbol table stripped: only
// the dynamic symbols name its code, and the hidden function has none.
extern "C" {

__attribute__((noinline, visibility("hidden"))) int hiddenFunction(int x) { return x * 3 + 1; }

__attribute__((visibility("default"))) int exportedFunction(int x) { return hiddenFunction(x) + 2; }

__attribute__((visibility("default"))) void* hiddenFunctionAddress() {
    return reinterpret_cast<void*>(&hiddenFunction);
}
}
