/*
 * Works out how much memory the model's stores will take, before any comparison with a limit, from
 * the counts in a SizeRecord. Each store type is mapped to the bytes of one element, multiplied by
 * the counts that dimension it, and summed in a Needs list under the size, or pair of sizes, that
 * drives it. Two further functions give the memory limit with the name of its source, and turn a
 * byte count into short text. The element sizes come from the declared types of the model's
 * members, so a change of element type carries through by itself, while a change in how a store is
 * dimensioned must be repeated here by hand.
 */
#include "shell/model/store_size.hpp"

#include "shell/output_budget.hpp"

#include "shell/model/mod_data.hpp"
#include "shell/model/mod_sed.hpp"
#include "shell/model/profile_data.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// The bytes of one element of a store type.
template <class Store> struct Element;
// Counts only the element itself. Memory that an element owns elsewhere, such as the contents of a
// vector inside a record, is not part of sizeof. The primary template has no definition, so a
// store type without a specialization fails to compile instead of being counted wrongly.
template <class T> struct Element<Array1<T>> { static constexpr std::int64_t bytes = sizeof(T); };
template <class T> struct Element<Mat2<T>> { static constexpr std::int64_t bytes = sizeof(T); };
// A clip store holds one pointer per section; a section's list takes memory only where the
// section has one, and is bounded by that section's own points.
// A store of shared records holds one pointer per section; the records are kept once for all
// the sections that have none, and once for each section that has its own (counted, like a
// section's clip list, with what that section brings, not here).
template <class T> struct Element<rt::SharedRecords<T>> {
    static constexpr std::int64_t bytes = sizeof(void*);
};
template <> struct Element<ClipStore> {
    static constexpr std::int64_t bytes = sizeof(std::unique_ptr<CLIP_LIST>);
};
// Used with decltype of a member, so no model object has to exist when the sizes are taken.
template <class Store> constexpr std::int64_t each() {
    return Element<Store>::bytes;
}

// A negative size counts as 0, so it can't subtract from the other needs. The result is 64 bits
// wide so that the products formed from it are too: 200,000 rows by 20,000 profiles is
// 4,000,000,000, beyond a 32-bit integer.
std::int64_t count(std::int32_t n) {
    return std::max<std::int64_t>(n, 0);
}

// Collects the needs by size (or pair of sizes), in the order they first appear.
class Needs {
public:
    // n elements of `bytes_each` bytes scaled by one size.
    void add(std::string_view size, std::int64_t n, std::int64_t bytes_each) {
        // The empty second size marks a need that scales with one size only; it never merges with
        // a pair that starts with the same size. The second argument's type selects the overload:
        // a number here, a size name in the other.
        add_bytes(size, {}, n * bytes_each);
    }
    // Bytes scaled by the product of two sizes.
    void add(std::string_view size, std::string_view by, std::int64_t bytes) {
        // Here the bytes are already the full product; nothing is multiplied again.
        add_bytes(size, by, bytes);
    }
    // Moves the list out, so it is called last, once everything has been added.
    std::vector<StoreNeed> take() { return std::move(list_); }

private:
    // Adds to the entry with the same pair of names, or appends a new one. The order of the names
    // matters: REACH with PROF and PROF with REACH would be two entries. A need of 0 bytes still
    // creates its entry.
    void add_bytes(std::string_view size, std::string_view by, std::int64_t bytes) {
        for (StoreNeed& need : list_)
            if (need.size == size && need.by == by) {
                need.bytes += bytes;
                return;
            }
        list_.push_back(StoreNeed{size, by, bytes});
    }
    std::vector<StoreNeed> list_;
};

} // namespace

std::vector<StoreNeed> model_store_needs(const SizeRecord& s, std::int64_t per_section_bytes) {
    const std::int64_t prof = count(s.PROF);
    // The larger of the two counts is used, so with SED_REACH 0 and REACH 3 three records are
    // counted, still under the name SED_REACH.
    const std::int64_t sed_reach = std::max(count(s.SED_REACH), count(s.REACH));
    Needs n;

    // MD_INIT_REACH_J_WS: the reaches with their boundaries per profile.
    n.add("REACH", count(s.REACH), sizeof(ReachRecord));
    // Three element sizes are summed and doubled for each reach and profile: 3 reaches and 4
    // profiles give 24 times the sum.
    n.add("REACH", "PROF",
          count(s.REACH) * prof * 2 *
              (each<decltype(ReachRecord::us_bc_type)>() + each<decltype(ReachRecord::us_bc_a)>() +
               each<decltype(ReachRecord::us_bc_b)>()));
    // Counted as at least one element, even when the model has no junction.
    n.add("JUNCTION", std::max<std::int64_t>(count(s.JUNCTION), 1),
          each<decltype(ModData::JUNC)>());

    // MD_INIT: the per-section stores and the stores of each size.
    const std::int64_t per_section =
        each<decltype(ModData::WS_PROF)>() + each<decltype(ModData::XS_BANK_L)>() +
        each<decltype(ModData::XS_BANK_R)>() + each<decltype(ModData::XS_SE_RANGE)>() +
        each<decltype(ModData::XS_NLINE)>() + each<decltype(ModData::XS_MANN_RANGE)>() +
        4 * each<decltype(ModData::XS_INIT_1)>() + each<decltype(ModData::XS_RC_IDX)>() +
        each<decltype(ModData::XS_LEVEE)>() + each<decltype(ModData::XS_INEFF)>() +
        each<decltype(ModData::XS_BLOCK)>() + each<decltype(ModData::XS_CLIP)>() +
        each<decltype(ModData::XS_CLIP_OWN)>() + each<decltype(ModData::XS_ICE)>() +
        each<decltype(ModData::XS_HYD_TBL)>() + each<decltype(ModData::XS_DEBRIS)>() +
        each<decltype(ModData::XS_PILOT)>() + each<decltype(ModData::XS_PROF_WS)>() +
        each<decltype(ModSed::series)>() + per_section_bytes;
    // The caller's per_section_bytes covers what a section brings beyond the fixed elements,
    // because the clip and shared-record stores contribute only a pointer each to this sum.
    n.add("NXS", count(s.NXS), per_section);
    n.add("XSEC", count(s.XSEC),
          each<decltype(ModData::NODE)>() + each<decltype(ModData::NODE_COMP)>());
    n.add("XSEC_WITH_PIER", std::max<std::int64_t>(count(s.XSEC_WITH_PIER), 1),
          each<decltype(ModData::PIER_SE_RANGE)>() + each<decltype(ModData::PIER_CLIP)>() +
              each<decltype(ModData::PIER_LINE)>());
    n.add("SE", count(s.SE),
          each<decltype(ModData::SE_STA)>() + each<decltype(ModData::SE_ELEV)>());
    n.add("MANN", count(s.MANN),
          each<decltype(ModData::MANN_STA)>() + each<decltype(ModData::MANN_N)>());
    n.add("MANN_VERT", count(s.MANN_VERT), each<decltype(ModData::MANN_VERT_TBL)>());
    n.add("RATING", count(s.RATING),
          2 * RATING_POINTS * each<decltype(ModData::RC_A)>() + each<decltype(ModData::RC_NPT)>());
    n.add("COEF", count(s.COEF),
          2 * each<decltype(ModData::COEF_CE)>() + each<decltype(ModData::COEF_NODE)>());
    n.add("Q_DIST", count(s.Q_DIST), 5 * each<decltype(ModData::QD_SET)>());
    n.add("Q_DIST_STA", count(s.Q_DIST_STA), each<decltype(ModData::QD_STA)>());
    n.add("CURVE_100", count(s.CURVE_100), each<decltype(ModData::CURVE_100_TBL)>());
    n.add("PROF_CURVE", count(s.PROF_CURVE), sizeof(ObsWsRecord));
    // The cast keeps the product signed; sizeof is unsigned and would otherwise turn the whole
    // expression unsigned on a 64-bit platform.
    n.add("PROF_CURVE", "PROF",
          count(s.PROF_CURVE) * prof * static_cast<std::int64_t>(sizeof(Real)));
    n.add("ENCR", count(s.ENCR), sizeof(EncrSetRecord));
    n.add("ENCR", "PROF",
          count(s.ENCR) * prof *
              static_cast<std::int64_t>(2 * sizeof(Real) + sizeof(std::int32_t) + sizeof(L4)));
    n.add("Q_CHANGE", "PROF",
          count(s.Q_CHANGE) * prof *
              (each<decltype(ModData::PROF_Q)>() + each<decltype(ModData::PROF_Q_NODE)>()));
    // The node store has one column more than the value store. With 10 changes and 4 profiles that
    // is 40 values and 50 node entries, both charged to the same pair.
    n.add("WS_CHANGE", "PROF",
          count(s.WS_CHANGE) * (prof * each<decltype(ModData::WS_CHG_VAL)>() +
                                (prof + 1) * each<decltype(ModData::WS_CHG_NODE)>()));
    n.add("PROF", prof, each<decltype(ModData::PROF_NQ)>() + each<decltype(ModData::LW_OLD_Q)>());
    n.add("IB", count(s.IB),
          each<decltype(ModData::IB_DATA)>() + each<decltype(ModData::RC_FAMILY_DATA)>());
    n.add("BR", count(s.BR), each<decltype(ModData::BR_DATA)>());
    n.add("WEIR", count(s.WEIR), each<decltype(ModData::WEIR_DATA)>());
    // RC_FAMILY_DATA is counted here as well as under IB, so its bytes are spread over two
    // entries.
    n.add("I_WEIR_I", count(s.I_WEIR_I),
          each<decltype(ModData::IW_DATA)>() + each<decltype(ModData::RC_FAMILY_DATA)>());
    n.add("L_WEIR_I", count(s.L_WEIR_I), each<decltype(ModData::LW_DATA)>());
    n.add("XS_RATING", count(s.XS_RATING), each<decltype(ModData::XS_RATING_TBL)>());
    // Groups and culverts have separate counts but share one name, so this line and the next end
    // up in a single entry.
    n.add("CLVRT", count(s.CLVRT_GRP), each<decltype(ModData::CLV_GRP_DATA)>());
    n.add("CLVRT", count(s.CLVRT), each<decltype(ModData::CLV_DATA)>());
    n.add("CLVRT_SHAPE", count(s.CLVRT_SHAPE), each<decltype(ModData::CLV_SHAPE_DATA)>());
    n.add("STORE_AREA", count(s.STORE_AREA), each<decltype(ModData::STO_DATA)>());
    n.add("DEBRIS", count(s.DEBRIS), each<decltype(ModData::DEBRIS_TBL)>());
    n.add("PUMP_STN", count(s.PUMP_STN), each<decltype(ModData::PUMP_DATA)>());
    n.add("NADJ_FLOW_G", count(s.NADJ_FLOW_G), each<decltype(ModData::NADJ_FLOW_TBL_G)>());
    n.add("NADJ_FLOW_F", count(s.NADJ_FLOW_F), each<decltype(ModData::NADJ_FLOW_TBL_F)>());
    n.add("NADJ_SEAS_G", count(s.NADJ_SEAS_G), each<decltype(ModData::NADJ_SEAS_TBL_G)>());
    n.add("NADJ_SEAS_F", count(s.NADJ_SEAS_F), each<decltype(ModData::NADJ_SEAS_TBL_F)>());
    n.add("GATE", count(s.GATE), each<decltype(ModData::GATE_RC_DATA)>());
    n.add("PUMP_RULE_SET", count(s.PUMP_RULE_SET), each<decltype(ModData::PUMP_RULE_SET_DATA)>());
    n.add("PUMP_RULE", count(s.PUMP_RULE), each<decltype(ModData::PUMP_RULE_DATA)>());

    // MS_INIT: the flow series per profile and the sediment reaches.
    n.add("PROF", prof, 3 * each<decltype(ModSed::flow_1)>());
    n.add("SED_REACH", sed_reach, sizeof(SedReachRecord));
    n.add("SED_REACH", "PROF", sed_reach * prof * static_cast<std::int64_t>(sizeof(L4)));
    // MSP_INIT: the special-node records.
    n.add("SPEC", count(s.SPEC), each<decltype(ModSpec::rec)>());
    // MD_PROF_INIT: the structures' values per profile.
    const std::int64_t structures = count(s.I_WEIR_I) + count(s.L_WEIR_I);
    n.add("PROF", prof, each<decltype(ModProfile::name)>());
    n.add("STORE_AREA", "PROF", prof * count(s.STORE_AREA) * each<decltype(ModProfile::store)>());
    n.add("CLVRT", "PROF", prof * count(s.CLVRT_GRP) * each<decltype(ModProfile::culvert)>());
    n.add("I_WEIR_I", "PROF",
          prof * count(s.I_WEIR_I) * 2 * each<decltype(ModProfile::inline_a)>());
    n.add("L_WEIR_I", "PROF",
          prof * count(s.L_WEIR_I) * 2 * each<decltype(ModProfile::lateral_a)>());
    // Has the same pair of names as the inline values above, so the gate columns are added to that
    // entry.
    n.add("I_WEIR_I", "PROF",
          prof * GATE_COLUMNS_PER_STRUCTURE * count(s.I_WEIR_I) *
              (each<decltype(ModProfile::gate)>() + each<decltype(ModProfile::gate_int)>()));
    // The difference is the count of lateral structures: 3 inline and 2 lateral give 5 - 3 = 2.
    // The gate columns are thus split between the two kinds of structure.
    n.add("L_WEIR_I", "PROF",
          prof * GATE_COLUMNS_PER_STRUCTURE * (structures - count(s.I_WEIR_I)) *
              (each<decltype(ModProfile::gate)>() + each<decltype(ModProfile::gate_int)>()));
    n.add("PUMP_STN", "PROF",
          prof * count(s.PUMP_STN) *
              (each<decltype(ModProfile::pump)>() +
               PUMP_COLUMNS_PER_STATION * each<decltype(ModProfile::pump_int)>()));
    return n.take();
}

// Returns the limit in bytes and sets source to the text that names where it came from. The
// environment setting takes precedence over the machine's memory.
std::int64_t model_memory_limit(std::string& source) {
    // A value that is no limit stops the run: "abc" was ignored, and the run took the machine's.
    if (std::int64_t bytes = 0; environment_megabytes("MODEL_MEMORY_LIMIT_MB", bytes)) {
        source = "MODEL_MEMORY_LIMIT_MB";
        return bytes;
    }
    source = "half the physical memory";
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGE_SIZE);
    // sysconf returns -1 when it can't tell a value; the limit is then 4 GiB.
    if (pages <= 0 || page <= 0) return std::int64_t{1} << 32;
    // Widened before multiplying, so the product doesn't depend on the width of long. For example,
    // 4,194,304 pages of 4096 bytes are 16 GiB, which gives a limit of 8 GiB.
    return static_cast<std::int64_t>(pages) * page / 2;
}

// Units are steps of 1024 with one decimal, so 1536 becomes "1.5 KB". Anything below 1024,
// negative values included, is printed as plain bytes.
std::string memory_text(std::int64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    const char* unit[] = {"KB", "MB", "GB", "TB", "PB"};
    double v = static_cast<double>(bytes) / 1024;
    int u = 0;
    // The bound on u keeps the index inside the unit table, so very large values stay in PB. For
    // 5,368,709,120 bytes v starts at 5,242,880 KB and two divisions give "5.0 GB".
    while (v >= 1024 && u < 4) {
        v /= 1024;
        ++u;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", v, unit[u]);
    return text;
}
