// A store of one record per index (1..size()) in which equal records share their memory.
//
// Most sections of a model have no levee, ineffective area, obstruction or ice, and the reader
// stores the same "none" record for each of them: kept once per section, those records take
// some kilobytes a section that are written, faulted into memory and copied about only to say
// "none". Here a record equal, byte for byte, to the one stored just before it is not stored
// again: both indices refer to one copy (a record type with padding bytes may share less, as
// those bytes are compared too). A record taken for change (edit) gets a copy of its
// own first, so a change never shows through another index. An index never stored reads as a
// value-initialised record.
#pragma once

#include "runtime/array.hpp"

#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace rt {

template <class T> class SharedRecords {
    static_assert(std::is_trivially_copyable_v<T>, "records are compared byte for byte");

public:
    // n value-initialised records.
    void assign(long n) {
        at_.assign(n > 0 ? static_cast<std::size_t>(n) : 0, nullptr);
        held_.clear();
        last_ = nullptr;
    }
    long size() const { return static_cast<long>(at_.size()); }
    long lbound() const { return 1; }
    long ubound() const { return size(); }

    const T& operator()(long i) const {
        check_index("record store", i, 1, size());
        const Held* h = at_[static_cast<std::size_t>(i - 1)];
        return h ? h->record : none();
    }

    // Record i becomes r (shared with the record stored last when they are equal).
    void put(long i, const T& r) {
        check_index("record store", i, 1, size());
        Held*& slot = at_[static_cast<std::size_t>(i - 1)];
        if (slot) --slot->users;
        if (last_ == nullptr || std::memcmp(&last_->record, &r, sizeof(T)) != 0) {
            held_.push_back(std::make_unique<Held>(Held{r, 0}));
            last_ = held_.back().get();
        }
        ++last_->users;
        slot = last_;
    }

    // Record i, to be changed in place: no other index sees the change.
    T& edit(long i) {
        check_index("record store", i, 1, size());
        Held*& slot = at_[static_cast<std::size_t>(i - 1)];
        if (slot == nullptr || slot->users > 1) {
            if (slot) --slot->users;
            held_.push_back(std::make_unique<Held>(Held{slot ? slot->record : none(), 1}));
            slot = held_.back().get();
        }
        return slot->record;
    }

private:
    struct Held {
        T record;
        long users;
    };
    static const T& none() {
        static const T value{};
        return value;
    }
    std::vector<Held*> at_;                   // by index, nullptr for a value-initialised record
    std::vector<std::unique_ptr<Held>> held_; // the distinct records
    Held* last_ = nullptr;                    // the record stored last, shared by equal ones
};

} // namespace rt
