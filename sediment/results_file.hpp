// The sediment results file (a self-describing direct-access file of 4-byte records) and the
// capacity file share one writer: every statement starts at the next record and its items are
// packed without gaps.
#pragma once

#include "sediment/sed_records.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The sediment results output: on while the sediment results file is open on its unit.
struct SedResultsFile {
    bool on = false;
    int unit = 0;
};
extern SedResultsFile SED_RESULTS;

// Writes the header records of the sediment results file.
void JOBINIT_SED_QW(ModSed& sed);

// Bytes of one write statement to a direct-access file of 4-byte records.
class SedStatement {
public:
    SedStatement& i(std::int32_t v);
    SedStatement& r(double v); // a 4-byte real
    SedStatement& d(double v); // an 8-byte real
    SedStatement& t(std::string_view text, std::size_t length);
    // Writes the statement at record `rec` and returns the record after its last one; a write
    // that fails ends the run naming the file.
    long write(int unit, long rec) const;
    std::size_t bytes() const { return b_.size(); }

private:
    std::vector<unsigned char> b_;
};

void JOBINIT_SED_QW_LY(SedRun& run, std::string_view label, bool per_class, std::string_view units);
void SED_QW_WRITE_HEAD(SedRun& run);
void SED_QW_WRITE_XSEC(SedRun& run, const SedXsRecord& xs, const SedHyd& hyd);
void SED_QW_WRITE_LY(SedRun& run, R8 total, const Fix1<R8, SED_GRAIN_CLASSES>& values,
                     bool per_class);
