// An environment variable set (or unset) for the lifetime of the guard and
// put back as it was afterwards: its old value again, or unset, so that a
// test leaves the environment to the next one as it found it.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace nuxkerm::testing {

class ScopedEnv {
public:
    // Value empty (std::nullopt): the variable is unset meanwhile.
    ScopedEnv(std::string Name, const std::optional<std::string> &Value) : name_(std::move(Name))
    {
        if (const char *Old = std::getenv(name_.c_str()))
            old_ = Old;
        if (Value)
            ::setenv(name_.c_str(), Value->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ~ScopedEnv()
    {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

} // namespace nuxkerm::testing
