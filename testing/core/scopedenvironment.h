#pragma once

#include <optional>
#include <string>

// Sets an environment variable (nullptr: unsets it) for as long as it lives,
// then puts back what was there, so that a test changing HOME or the XDG
// folders leaves the next test the environment it found.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};
