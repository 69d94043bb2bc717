#pragma once
// Run-time loading of a shared library and lookup of its exports by name
// (dlopen / dlsym / dlclose). Used to bind the port library.

#include <string>

namespace platform {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary() { Close(); }
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Loads the library at `absolutePath`. A relative path or a bare name is
    // refused, so the dynamic linker never searches the current folder or
    // LD_LIBRARY_PATH for it. False when it cannot be loaded (Error() says why).
    bool Open(const std::string& absolutePath);
    bool IsOpen() const { return handle_ != nullptr; }
    // The address of the export `name`, or null when the library has none.
    void* Symbol(const char* name) const;
    // Releases the library; nothing from it may be called afterwards.
    void Close();
    const std::string& Error() const { return error_; }

private:
    void* handle_ = nullptr;
    std::string error_;
};

// The folder that holds the running program (from /proc/self/exe), without
// a trailing slash; empty when it cannot be determined.
std::string ProgramFolder();

// The folder of the loaded library (or program) that holds `address`, as
// the dynamic linker knows it, without a trailing slash; empty when that is
// not an absolute path (a library found through the search path).
std::string LoadedFolderOf(const void* address);

} // namespace platform
