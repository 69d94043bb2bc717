/*
 * Holds at most one library handle, which Open gives up before it tries the new path, so after a
 * failed Open nothing is loaded and Symbol returns null. The two folder functions cut an absolute
 * path at its last slash.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <vector>

namespace platform {

bool DynamicLibrary::Open(const std::string& absolutePath) {
    Close();
    error_.clear();
    if (absolutePath.empty() || absolutePath.front() != '/') {
        error_ = "not an absolute path: " + absolutePath;
        return false;
    }
    // RTLD_LOCAL keeps the library's symbols out of the global namespace, so
    // its copies of shared code never stand in for the program's own.
    handle_ = ::dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW makes unresolved functions fail here instead of at their first call.
    if (!handle_) {
        const char* e = ::dlerror();
        error_ = e ? e : "cannot load " + absolutePath;
        return false;
    }
    return true;
}

void* DynamicLibrary::Symbol(const char* name) const {
    // A null handle must not reach dlsym: glibc takes it as RTLD_DEFAULT and would search the
    // whole program.
    if (!handle_ || !name) return nullptr;
    ::dlerror();
    return ::dlsym(handle_, name);
}

void DynamicLibrary::Close() {
    if (handle_) ::dlclose(handle_);
    handle_ = nullptr;
}

std::string ProgramFolder() {
    std::vector<char> buffer(PATH_MAX + 1);
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return {};
    // readlink adds no terminating zero, so the length comes from n.
    std::string path(buffer.data(), static_cast<size_t>(n));
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string LoadedFolderOf(const void* address) {
    Dl_info info{};
    // The leading slash checked here guarantees that rfind below finds one.
    if (!::dladdr(address, &info) || !info.dli_fname || info.dli_fname[0] != '/') return {};
    std::string path(info.dli_fname);
    auto slash = path.rfind('/');
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace platform
