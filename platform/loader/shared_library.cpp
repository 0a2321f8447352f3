// Loading a library with the system's dynamic loader and finding its functions.
#include "shared_library.hpp"

#include "message_language.hpp"

#include <cstdlib>
#include <dlfcn.h>

namespace velmar {

namespace {

std::string LoaderReason() {
    const char* reason = ::dlerror();
    return reason != nullptr ? reason : Tr("reason unknown");
}

} // namespace

MissingLibrary::MissingLibrary(const std::string& library, const std::string& package, const std::string& reason)
    : std::runtime_error(Fill(Tr("cannot load the library {1} (package {2}): {3}"), {library, package, reason})),
      library_(library) {}

SharedLibrary::SharedLibrary(const std::string& soname, const char* nameOverride, std::string package)
    : name_(soname), package_(std::move(package)) {
    if (const char* chosen = std::getenv(nameOverride); chosen != nullptr && *chosen != '\0') {
        name_ = chosen;
    }
    // RTLD_LOCAL: the library's symbols stay its own, reached only through Find.
    handle_ = ::dlopen(name_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        throw MissingLibrary(name_, package_, LoaderReason());
    }
}

void* SharedLibrary::FindSymbol(const char* symbol) const {
    ::dlerror();
    void* found = ::dlsym(handle_, symbol);
    if (found == nullptr) {
        throw MissingLibrary(name_, package_, Fill(Tr("no function {1}: {2}"), {symbol, LoaderReason()}));
    }
    return found;
}

} // namespace velmar
