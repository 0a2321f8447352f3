// Shared libraries loaded when a feature first needs them, so that a program that never keys a transmitter or
// asks the sound server for its devices neither loads nor relocates their libraries.
#pragma once

#include <stdexcept>
#include <string>

namespace velmar {

// A library or one of its functions could not be loaded; the message, in Russian, names the library, the package
// that installs it and the loader's reason.
class MissingLibrary : public std::runtime_error {
public:
    MissingLibrary(const std::string& library, const std::string& package, const std::string& reason);
    const std::string& library() const { return library_; }

private:
    std::string library_;
};

// One library, loaded for the rest of the program's life (none of ours can be unloaded safely once its threads or
// callbacks ran). The environment variable named by nameOverride, when set, gives another file name or path: how
// the tests show the message of a missing library.
class SharedLibrary {
public:
    // Throws MissingLibrary.
    SharedLibrary(const std::string& soname, const char* nameOverride, std::string package);

    // The function of that name, typed as the library's header declares it; throws MissingLibrary.
    template <typename Function> Function* Find(const char* symbol) const {
        return reinterpret_cast<Function*>(FindSymbol(symbol)); // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    }

    const std::string& name() const { return name_; }

private:
    void* FindSymbol(const char* symbol) const;

    std::string name_;
    std::string package_;
    void* handle_ = nullptr;
};

} // namespace velmar
