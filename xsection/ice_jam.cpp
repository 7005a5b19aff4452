#include "xsection/ice_jam.hpp"

#include "runtime/logical.hpp"

void ICE_GET(Vec1<WsProfRecord>& profile_records, XS_WORK& xs) {
    IceRecord& ice = xs.ICE;
    const long k = xs.XS_NUMBER;
    // A section without a profile slot (a work record not fetched from the model) has no
    // computed jam to restore.
    if (k >= profile_records.lbound() && k <= profile_records.ubound()) {
        const WsProfRecord& p = profile_records(k);
        if (L4::from_word(p.i(WSP::JAM_COMPUTED))) {
            for (int j = 1; j <= 4; ++j) {
                ice.ICE_THICK(j) = p.r(WSP::ICE_THICK + j - 1);
                ice.ICE_N(j) = p.r(WSP::ICE_N + j - 1);
            }
        }
    }
    for (int sub = 2; sub <= 4; ++sub)
        if (!ice.ICE_IN(sub - 1)) ice.ICE_THICK(sub) = 0;
}
