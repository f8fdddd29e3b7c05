// A clean-up that runs on every way out of a scope, exceptions included.
#pragma once

namespace nuxkerm {

template <class F>
struct ScopeExit {
    F Fn;
    ~ScopeExit() { Fn(); }
};
template <class F>
ScopeExit(F) -> ScopeExit<F>;

} // namespace nuxkerm
