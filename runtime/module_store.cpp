#include "runtime/module_store.hpp"

namespace rt {

namespace {
// Constant-initialized, so that stores constructed during the start-up of any translation unit
// find the registry ready whatever the order of their construction.
constinit ModuleStoreBase* first_store = nullptr;
} // namespace

ModuleStoreBase::ModuleStoreBase() noexcept : next_(first_store) {
    first_store = this;
}

ModuleStoreBase::~ModuleStoreBase() {
    for (ModuleStoreBase** p = &first_store; *p; p = &(*p)->next_) {
        if (*p == this) {
            *p = next_;
            return;
        }
    }
}

void reset_all_modules() {
    for (ModuleStoreBase* p = first_store; p; p = p->next_) p->reset();
}

int registered_modules() {
    int n = 0;
    for (const ModuleStoreBase* p = first_store; p; p = p->next_) ++n;
    return n;
}

} // namespace rt
