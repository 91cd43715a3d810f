// Loads a plug-in library and looks up its exports, with the platform's own loader.
#pragma once

#include <string>

class SharedLibrary {
public:
    // Loads the library at path; throws std::runtime_error with the loader's message on failure.
    explicit SharedLibrary(const std::string& path);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The address of an exported symbol, or null when there is none.
    void* Symbol(const char* name) const;

private:
    void* handle_;
};
