// The preprocessor run on the structure examples: every structure's family is built and
// written to the table file. The families are read back by a reader written here from the
// file's layout (little-endian blocks, counts before the lists) and checked for the shape every
// family must have: a free-flow curve from zero flow with rising flows and elevations, and
// submerged curves one per rising tailwater that start at zero flow and never fall.
#include "runtime/real.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A bounds-checked cursor over the whole file in memory: b holds the bytes and o is the offset of
// the next unread one. A read copies sizeof(T) bytes with memcpy, since the layout's offsets need
// not suit T's alignment, and takes them in the host's byte order. Reading past the end throws
// instead of returning zeros, so a miscounted block ends the test.
struct Reader {
    std::vector<unsigned char> b;
    std::size_t o = 0;
    template <class T> T get() {
        T v{};
        if (o + sizeof(T) > b.size()) throw std::runtime_error("table file ends early");
        std::memcpy(&v, b.data() + o, sizeof(T));
        o += sizeof(T);
        return v;
    }
    std::int32_t i4() { return get<std::int32_t>(); }
    float r4() { return get<float>(); }
    double r8() { return get<double>(); }
    void skip(std::size_t n) {
        if (o + n > b.size()) throw std::runtime_error("table file ends early");
        o += n;
    }
};

// One submerged curve: elev, flow and code are parallel, entry i of each belonging to the same
// point.
struct Curve {
    double tw = 0;
    std::vector<double> elev, flow;
    std::vector<int> code;
};
struct Family {
    std::vector<double> felev, fflow;
    std::vector<int> fcode;
    double famval = 0;
    std::vector<Curve> curves;
};

// Blocks 1 to 15 are skipped by their counts; block 16 holds the families.
std::vector<Family> read_families(const fs::path& file) {
    // A file that cannot be opened leaves the buffer empty, and the first i4() then throws.
    std::ifstream in(file, std::ios::binary);
    Reader r;
    r.b.assign(std::istreambuf_iterator<char>(in), {});
    // These are EXPECTs because googletest's ASSERT macros return without a value, which a
    // function returning the families cannot do. Reading therefore goes on after a mismatch.
    EXPECT_EQ(r.i4(), 10);
    EXPECT_EQ(r.i4(), 31);
    EXPECT_EQ(r.i4(), 2006);
    r.skip(12);
    const int nxs = r.i4();
    // The count is read while the argument is evaluated, so the skip starts just behind it: a
    // count of 10 passes over 96 + 280 = 376 further bytes.
    for (int k = 0; k < nxs; ++k) r.skip(96 + 28 * std::size_t(r.i4()));
    const int nreach = r.i4();
    const int nrow = r.i4();
    int last_section = 0;
    // Both lists of a reach are sized by counts met on the way: with nu = 2 and nd = 3, 28 bytes
    // follow the first count and 32 + 12 + 16 = 60 the second. last_section must outlive the loop,
    // because the last reach's value sizes a list further down.
    for (int k = 0; k < nreach; ++k) {
        r.i4();
        last_section = r.i4();
        r.skip(12);
        const int nu = r.i4();
        r.skip(8 * std::size_t(nu + 1) + 4);
        const int nd = r.i4();
        r.skip(8 * std::size_t(nd + 1) + 4 * std::size_t(nu + 1) + 4 * std::size_t(nd + 1));
    }
    r.skip(32 * std::size_t(nreach));
    const int nsa = r.i4();
    r.skip(4 + 4 * std::size_t(nsa));
    for (int k = 0; k < nsa; ++k) {
        const int n = r.i4();
        r.skip(1 + 4 * std::size_t(n) + 4 + 16);
        const int np = r.i4();
        r.skip(8 * std::size_t(np) + 16);
    }
    const int nib = r.i4();
    const int ncrv = r.i4();
    // Record sizes of the boundary and weir images: their last 4-byte fields stand at offsets 1852
    // and 4056.
    r.skip(1856 * std::size_t(nib) + 4060 * std::size_t(ncrv));
    r.skip(4 + 4 * std::size_t(nib));
    r.skip(16 * std::size_t(nrow));
    const int ngrp = r.i4();
    r.skip(4 * std::size_t(ngrp));
    const int nlist = r.i4();
    r.skip(4 * std::size_t(nlist) + 4 * std::size_t(nrow) + 4 * std::size_t(last_section) +
           4 * std::size_t(nsa));

    const int nfam = r.i4();
    // A negative count would become a huge size when converted, hence the floor at zero.
    std::vector<Family> fams(std::size_t(std::max(nfam, 0)));
    for (int k = 1; k <= nfam; ++k) EXPECT_EQ(r.i4(), k);
    for (Family& f : fams) {
        r.skip(24);
        const int nfree = r.i4();
        // A free-flow point takes 20 bytes: elevation, flow, then the code.
        for (int i = 0; i < nfree; ++i) {
            f.felev.push_back(r.r8());
            f.fflow.push_back(r.r8());
            f.fcode.push_back(r.i4());
        }
        r.r8();
        r.skip(8);
        f.famval = r.r8();
        r.skip(60);
    }
    EXPECT_EQ(r.i4(), nfam);
    // The curve counts of all families come before any curve, so they are kept here until the
    // curves are read in the same family order.
    std::vector<int> ncurves;
    for (int k = 0; k < nfam; ++k) ncurves.push_back(r.i4());
    for (int k = 1; k <= nfam; ++k) EXPECT_EQ(r.i4(), k);
    for (int k = 0; k < nfam; ++k) {
        for (int c = 0; c < ncurves[std::size_t(k)]; ++c) {
            Curve cv;
            const int n = r.i4();
            cv.tw = r.r8();
            for (int i = 0; i < n; ++i) {
                cv.elev.push_back(r.r8());
                cv.flow.push_back(r.r8());
                cv.code.push_back(r.i4());
            }
            fams[std::size_t(k)].curves.push_back(cv);
        }
    }
    return fams;
}

// Returns the path of the table file without checking that it exists; the caller does that. The
// directory is emptied first, so a table left by an earlier run cannot be taken for this one's.
fs::path run_fendle(const std::string& name) {
    const char* root = std::getenv("TEST_SOURCE_DIR");
    if (!root) throw std::runtime_error("TEST_SOURCE_DIR is not set");
    // Each real build runs its own copy: the two test programs may run at once.
    const fs::path dir =
        fs::current_path() / ("family_table_" + name + "_" + std::to_string(sizeof(Real)));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path input = dir / (name + ".x01");
    fs::copy_file(fs::path(root) / "examples" / name / (name + ".x01"), input);
    // The shell changes into the run directory first, because the input is given by its bare name
    // and the table and crash marker are looked for there.
    const std::string cmd = "cd '" + dir.string() + "' && '" FENDLE_PROGRAM "' " + name +
                            ".x01 msg=7 > out.txt 2> err.txt";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << name;
    EXPECT_FALSE(fs::exists(dir / "fendle_CRASHED")) << name;
    return dir / (name + ".c01");
}

// The parameter names both the directory under examples and the input file in it.
class FamilyTable : public ::testing::TestWithParam<const char*> {};

TEST_P(FamilyTable, EveryStructureHasAWellShapedFamily) {
    const std::string name = GetParam();
    const fs::path table = run_fendle(name);
    ASSERT_TRUE(fs::exists(table)) << table;
    const std::vector<Family> fams = read_families(table);
    ASSERT_FALSE(fams.empty());
    for (std::size_t k = 0; k < fams.size(); ++k) {
        const Family& f = fams[k];
        SCOPED_TRACE(name + " family " + std::to_string(k + 1));
        // Fatal, because the fifth flow is indexed below.
        ASSERT_GE(f.fflow.size(), 5u);
        EXPECT_EQ(f.fflow[0], 0);
        for (std::size_t i = 1; i < f.fflow.size(); ++i) {
            // Flows must rise strictly while elevations may stay level, so each flow on the free
            // curve has a single elevation.
            EXPECT_GT(f.fflow[i], f.fflow[i - 1]) << "free point " << i + 1;
            EXPECT_GE(f.felev[i], f.felev[i - 1]) << "free point " << i + 1;
            // A NaN or an infinity fails this comparison as well.
            EXPECT_LT(f.fflow[i], 1e30) << "free point " << i + 1;
        }
        // The second point lies at a tenth of the fifth flow: for a fifth flow of 500 it must be
        // within 0.5 of 50.
        EXPECT_NEAR(f.fflow[1], 0.1 * f.fflow[4], 1e-3 * f.fflow[4]);
        ASSERT_FALSE(f.curves.empty());
        for (std::size_t c = 0; c < f.curves.size(); ++c) {
            const Curve& cv = f.curves[c];
            SCOPED_TRACE("curve " + std::to_string(c + 1));
            ASSERT_GE(cv.flow.size(), 2u);
            EXPECT_LE(cv.flow.size(), 250u);
            if (c > 0) {
                EXPECT_GT(cv.tw, f.curves[c - 1].tw);
            }
            EXPECT_EQ(cv.flow[0], 0);
            EXPECT_GE(cv.elev[0], cv.tw - 1e-3);
            for (std::size_t i = 1; i < cv.flow.size(); ++i) {
                // Unlike on the free-flow curve, equal neighbouring flows are allowed here, so a
                // curve may step straight up at one flow.
                EXPECT_GE(cv.flow[i], cv.flow[i - 1]) << "point " << i + 1;
                EXPECT_GE(cv.elev[i], cv.elev[i - 1]) << "point " << i + 1;
                EXPECT_LT(cv.elev[i], 1e30) << "point " << i + 1;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, FamilyTable, ::testing::Values("bridge", "culvert", "multiple"));

} // namespace
