// Linked into every Windows plug-in binary, which carries its own libstdc++: unloading
// gives back what the runtime allocated at load.
namespace __gnu_cxx {
void __freeres() noexcept;
}

// A host that scans or reloads plug-ins would lose the runtime's emergency exception pool
// (some 73 KiB) on every FreeLibrary.
__attribute__((destructor)) static void freeRuntime() { __gnu_cxx::__freeres(); }
