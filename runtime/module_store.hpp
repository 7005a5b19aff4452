// Module state: every module keeps its stores in one object of static storage duration,
// declared with this template, and that object links itself into one registry when it is
// constructed. reset_all_modules() brings every registered store back to its start state, so
// that tests can run one model after another in one process without a list of their own.
//
//   // header
//   namespace MOD_WEIR {
//   struct Store { ... };
//   extern rt::ModuleStore<Store> store;
//   }
//   // source
//   rt::ModuleStore<MOD_WEIR::Store> MOD_WEIR::store;
//
// The object is its store (it derives from it), so both `MOD_WEIR::store().field` and, for the
// modules that are one struct instance, `MOD_DATA.field` read the same values; `x.reset()`
// brings one module back to its start state where a run itself starts a module afresh.
//
// The start state is a default-constructed store, or what the store's static start() returns
// when it has one (a table of services whose entries are the system's routines until a test
// puts its own in place).
#pragma once

#include "runtime/store_memory.hpp"

#include <memory>
#include <new>
#include <utility>

namespace rt {

class ModuleStoreBase {
public:
    ModuleStoreBase(const ModuleStoreBase&) = delete;
    ModuleStoreBase& operator=(const ModuleStoreBase&) = delete;

    // Back to the start state: the values of a default-constructed store.
    virtual void reset() = 0;

protected:
    ModuleStoreBase() noexcept; // links this store into the registry
    ~ModuleStoreBase();         // and out of it

private:
    ModuleStoreBase* next_ = nullptr;
    friend void reset_all_modules();
    friend int registered_modules();
};

template <class S> class ModuleStore final : public S, public ModuleStoreBase {
    static constexpr bool has_start = requires { S::start(); };

public:
    ModuleStore() requires(!has_start) : S() {}
    ModuleStore() requires(has_start) : S(S::start()) {}

    S& operator()() noexcept { return *this; }
    const S& operator()() const noexcept { return *this; }

    // The fresh store is built on the heap: some stores hold large fixed-size records, and a
    // run may reset a module on a thread with a small stack.
    void reset() override {
        if constexpr (has_start)
            static_cast<S&>(*this) = S::start();
        else
            static_cast<S&>(*this) = std::move(*std::make_unique<S>());
    }
};

// A store that is built the first time it is asked for, in the memory of the program's stores
// (runtime/store_memory.hpp), registered like the others. For a store of many megabytes that
// only some models use (a structure kind's working records), a run that never uses it does not
// zero it, page by page, before its first line; for a large store every run uses (a step's
// working records), it comes from the blocks the kernel makes in one fault each, where a store
// of static duration is zeroed page by page at the start. Once built, it stays where it is: a
// reset gives it the values of a default-constructed store in place, and references taken
// before the reset see them, as with ModuleStore.
template <class S> class LazyModuleStore final : public ModuleStoreBase {
public:
    LazyModuleStore() = default;
    ~LazyModuleStore() {
        if (store_) {
            store_->~S();
            give_store_memory(store_, sizeof(S));
        }
    }
    S& operator()() {
        if (!store_) [[unlikely]]
            store_ = build();
        return *store_;
    }
    void reset() override {
        if (store_) *store_ = std::move(*std::make_unique<S>());
    }

private:
    static S* build() {
        static_assert(alignof(S) <= STORE_ALIGNMENT);
        void* memory = take_store_memory(sizeof(S));
        try {
            return ::new (memory) S();
        } catch (...) {
            give_store_memory(memory, sizeof(S));
            throw;
        }
    }
    S* store_ = nullptr;
};

// A module whose way back to its start state is a routine of its own, because it gives
// something back first (a file it holds open, an HDF5 handle, a window, a hook it placed in the
// platform layer) or because its state lives per thread: registered with that routine, which
// reset_all_modules() calls like any other store's reset.
//
//   rt::ModuleReset registered{KAJWIN::reset};
class ModuleReset final : public ModuleStoreBase {
public:
    explicit ModuleReset(void (*routine)()) noexcept : routine_(routine) {}
    void reset() override { routine_(); }

private:
    void (*routine_)();
};

// Every registered store back to its start state.
void reset_all_modules();

// How many stores are registered (for the registry's own test).
int registered_modules();

} // namespace rt
