/*
 * Finds the program's folder through /proc/self/exe, opens the module below it and looks up one
 * symbol.
 */
#include "files/programmodule.h"

#include <unistd.h>

#include <dlfcn.h>

void* OpenProgramModule(const char* relative, const char* entryName, std::string& why)
{
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        why = "the program's own file cannot be found";
        return nullptr;
    }
    // readlink adds no terminating zero, so the length bounds the string.
    std::string path(self, static_cast<std::size_t>(length));
    // Keeps the last slash: /opt/app/prog becomes /opt/app/.
    path.erase(path.rfind('/') + 1);
    path += relative;
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    void* entry = module ? ::dlsym(module, entryName) : nullptr;
    if (!entry) {
        const char* error = ::dlerror();
        why = error ? error : "it has no entry";
    }
    return entry;
}
