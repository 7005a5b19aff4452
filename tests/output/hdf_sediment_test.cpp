// The sediment datasets of an output block and the raw section record, on a model read by the
// input reader: their tree, the values an engine hands over taken by node number, the rows written,
// the chunked station-elevation datasets (extended when a section gains points) and the opaque
// "Derived Type" element.
#include "hdf_reader.hpp"
#include "output/hdf_output.hpp"
#include "output_fixture.hpp"
#include "shell/model/accessors.hpp"
#include "tests/input/read_harness.hpp"
#include "tests/support/example_models.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace output_test;
using hdf_test::File;
using Dims = std::vector<hsize_t>;

const std::string BLOCK1 = "/Output Blocks/Output Block #1";
// Built from BLOCK1, so it has to stay below it: constants at namespace scope are initialised in
// the order they are written.
const std::string SEDIMENT = BLOCK1 + "/Sediment";

// The prismatic example, read as the steady program reads it.
JobControl read_example() {
    reset_all();
    const reading::Result r = reading::read_model(examples::prismatic());
    EXPECT_TRUE(r.read());
    JobControl job = r.job;
    // What the job initialisation counts.
    job.i(JC::XS_SLOTS_USED) = MOD_DATA.read(RCNT::NXS_USED);
    // Stored after the slot count is set, so that MOD_DATA.job and the returned job agree on it.
    MOD_DATA.job = job;
    return job;
}

// Fills every row of the block through HDF_OUTPUT_TIME with values that encode their own position,
// closes the file and reads it back. Location 1 is shortened beforehand to make the writer extend
// a dataset.
TEST(HdfSediment, TreeRowsAndStationElevationDatasets) {
    TempDir dir;
    JobControl job = read_example();
    job.set_l(JC::STEADY_ANALYSIS, true);
    job.set_l(JC::SEDIMENT_TRANSPORT, true);
    start_output(job, dir);
    // T and L are copies, but k stays a reference and is used again after CLOSE_HDF to turn a
    // location into its node number.
    const HdfBlock& k = MOD_HDF_OUTPUT.block(1);
    const int T = k.row_capacity;
    const int L = k.n_loc;
    ASSERT_GT(T, 0);
    ASSERT_EQ(L, job.i(JC::NODES)) << "every node of the example is a cross section";
    // The engine's values by node number: 5 sediment variables, 5 gradation variables of 20
    // classes.
    const int nodes = job.i(JC::NODES);
    // The first index is the variable and the last is the node, each counted from 1. The columns
    // are therefore nodes, which is how SectionTable::of_columns is given them.
    Mat2<R4> values(5, nodes);
    Mat3<R4> classes(20, 5, nodes);

    // Location 1's dataset as if its section had had two points fewer when the tree was built:
    // the writer lengthens it.
    HdfStationElev& e = MOD_HDF.ob(1).se(1);
    const hsize_t np = e.dims[1];
    // The remembered extent, the dataset and the dataspace handle must change together. A
    // dataspace fetched before H5Dset_extent keeps describing the old size, so the old handle is
    // released and a new one is fetched.
    e.dims[1] = np - 2;
    ASSERT_GE(H5Dset_extent(e.dataset, e.dims.data()), 0);
    HDFIO::release(e.space);
    e.space = HDFIO::keep(H5Dget_space(e.dataset));

    // Position is coded in the digits: row 2, node 3, variable 4 gives 234. In the class table,
    // row 2, node 3, variable 4, class 5 gives 23405. Whole numbers of this size are exact in a
    // float, so the checks can use plain equality.
    for (int p = 1; p <= T; ++p) {
        for (int n = 1; n <= nodes; ++n)
            for (int j = 1; j <= 5; ++j) values(j, n) = float(100 * p + 10 * n + j);
        for (int n = 1; n <= nodes; ++n)
            for (int v = 1; v <= 5; ++v)
                for (int c = 1; c <= 20; ++c)
                    classes(c, v, n) = float(10000 * p + 1000 * n + 100 * v + c);
        HdfEngineValues given;
        given.sediment = SectionTable::of_columns(values);
        given.gradation = SectionTable::of_columns(classes);
        given.grain_classes = 20;
        // The time is 0 in every call; the checks below expect call p to have filled row p all the
        // same.
        HDF_OUTPUT_TIME({0.0}, given);
    }
    // The file must be closed by the writer before File opens it for reading.
    CLOSE_HDF();

    File f(MOD_DATA.hdf_file);
    EXPECT_EQ(f.shape(SEDIMENT + "/Sediment Real").dims, (Dims{hsize_t(T), hsize_t(L), 5}));
    EXPECT_EQ(f.attribute_texts(SEDIMENT + "/Sediment Real", "Variable_Unit"),
              (std::vector<std::string>{"XS Bottom", "Feet", "XS Bottom Delta", "Feet",
                                        "D_50 Cover Layer", "Feet", "D_50 Surface Layer", "Feet",
                                        "D_50 Inactive Layer", "Feet"}));
    // The list is flat, with 5 values per location and L locations per row: row 2, location 1,
    // variable 1 is at index L * 5. The expected value uses k.loc(c), since the engine's tables go
    // by node and the file by location.
    const auto real = f.floats(SEDIMENT + "/Sediment Real");
    for (int p = 1; p <= T; ++p)
        for (int c = 1; c <= L; ++c)
            for (int j = 1; j <= 5; ++j)
                ASSERT_EQ(real[std::size_t(((p - 1) * L + c - 1) * 5 + j - 1)],
                          float(100 * p + 10 * k.loc(c) + j));
    EXPECT_EQ(f.shape(SEDIMENT + "/Sediment Class").dims, (Dims{hsize_t(T), hsize_t(L), 5, 20}));
    const auto cls = f.floats(SEDIMENT + "/Sediment Class");
    // Checks the last row only. Each location takes 5 * 20 = 100 values there, so variable 2,
    // class 1 lies 20 places after variable 1, class 1.
    for (int c = 1; c <= L; ++c)
        for (int v = 1; v <= 5; ++v)
            for (int g = 1; g <= 20; ++g)
                ASSERT_EQ(cls[std::size_t(((T - 1) * L + c - 1) * 100 + (v - 1) * 20 + g - 1)],
                          float(10000 * T + 1000 * k.loc(c) + 100 * v + g));
    // Names and units alternate, so the 12 texts are six pairs and index 10 is the name in the
    // sixth.
    const auto grain = f.attribute_texts(SEDIMENT + "/Sediment Class", "Grain Class Variable_Unit");
    ASSERT_EQ(grain.size(), 12u);
    EXPECT_EQ(grain[0], "Mass Out");
    EXPECT_EQ(grain[1], "Tons/Day");
    EXPECT_EQ(grain[10], "Grain Class Size  1 to 20");
    EXPECT_EQ(grain[11], "");

    // Station-elevation datasets: one per location, named by river, reach and station run
    // together, chunked as one chunk, unlimited in rows and points.
    const auto names = f.members(SEDIMENT + "/Station Elevation");
    // Two locations with the same name would share one link, so this count also shows that the
    // names are distinct.
    ASSERT_EQ(int(names.size()), L);
    for (int c = 1; c <= L; ++c) {
        const NodeRecord& n = MOD_DATA.NODE(k.loc(c));
        const std::string name =
            HDFIO::name_of(n.river.str() + n.reach_name.str() + n.station.str());
        const std::string path = SEDIMENT + "/Station Elevation/" + name;
        SCOPED_TRACE(path);
        XS_WORK xs{};
        MD_XS_I(k.loc(c), xs);
        // One point more than the section has, to hold the end marker. For location 1 this also
        // proves that the two points cut off above came back.
        const hsize_t points = hsize_t(xs.PS(0).N + 1);
        ASSERT_TRUE(f.is_dataset(path));
        const hdf_test::Shape s = f.shape(path);
        EXPECT_EQ(s.dims, (Dims{hsize_t(T), points, 2}));
        EXPECT_EQ(s.max_dims, (Dims{H5S_UNLIMITED, H5S_UNLIMITED, 2}));
        // A chunk shape is fixed when a dataset is created, so for location 1 it still has the
        // full number of points although the extent was changed.
        EXPECT_EQ(f.chunk(path), (Dims{hsize_t(T), points, 2}));
        const auto v = f.floats(path);
        for (int r = 0; r < T; ++r) {
            // Each point is a pair, station first and then elevation, so a row is points * 2
            // floats long.
            const float* row = v.data() + std::size_t(r) * points * 2;
            for (int p = 1; p <= xs.PS(0).N; ++p) {
                EXPECT_EQ(row[2 * (p - 1)], float(xs.PS(0).STA(p)));
                EXPECT_EQ(row[2 * (p - 1) + 1], float(xs.PS(0).ELEV(p)));
            }
            EXPECT_EQ(row[2 * (points - 1)], 3.4e38f) << "end marker";
            EXPECT_EQ(row[2 * (points - 1) + 1], 3.4e38f);
        }
    }
}

// Sets the run up twice. The first pass fills the blocks; the second builds the file again with
// type_on set, writes one output time and compares a single element with a record made in memory.
TEST(HdfDerivedType, TheSectionRecordIsOneOpaqueElement) {
    TempDir dir;
    JobControl job = read_example();
    job.set_l(JC::STEADY_HDF, true);
    job.set_l(JC::STEADY_ANALYSIS, true);
    start_output(job, dir);
    CLOSE_HDF();
    // The order matters: the file is closed, mod_hdf_reset is called, the option, job and run kind
    // are set, and only then do OPEN_HDF and HDF_OPEN build the tree from them.
    mod_hdf_reset();
    MOD_HDF_OUTPUT.block(1).type_on = true;
    MOD_HDF.job = job;
    MOD_HDF.run = hdf_run_kind(job);
    OPEN_HDF(job);
    HDF_OPEN(MOD_HDF_OUTPUT.header);
    // The block's steady rows, all zero.
    const Mat2<R4> rows(40, job.i(JC::XS_SLOTS_USED)), segments(22, MOD_HDF_OUTPUT.header.n_seg);
    HdfEngineValues given;
    given.sections = SectionTable::of_columns(rows);
    given.segments = SectionTable::of_columns(segments);
    HDF_OUTPUT_TIME({0.0}, given);
    CLOSE_HDF();

    File f(MOD_DATA.hdf_file);
    const std::string path = BLOCK1 + "/Derived Type";
    EXPECT_EQ(f.type(path).cls, H5T_OPAQUE);
    // The element is the struct as it lies in memory, so its size in the file follows any change
    // to XS_WORK.
    EXPECT_EQ(f.type(path).size, sizeof(XS_WORK));
    EXPECT_EQ(f.shape(path).dims, (Dims{hsize_t(MOD_HDF_OUTPUT.block(1).row_capacity),
                                        hsize_t(MOD_HDF_OUTPUT.block(1).n_loc)}));
    XS_WORK want{};
    MD_XS_I(1, want);
    // Uses the library directly because File has no reader for opaque elements.
    const hid_t file = H5Fopen(MOD_DATA.hdf_file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    const hid_t d = H5Dopen2(file, path.c_str(), H5P_DEFAULT);
    const hid_t t = H5Dget_type(d);
    const hid_t space = H5Dget_space(d);
    // Selects the element at row 0, location 0 in the file and pairs it with a memory space of one
    // element; both selections must hold the same number of elements for H5Dread.
    const hsize_t start[2] = {0, 0}, count[2] = {1, 1}, one = 1;
    H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, count, nullptr);
    const hid_t mem = H5Screate_simple(1, &one, nullptr);
    std::vector<unsigned char> bytes(sizeof(XS_WORK));
    EXPECT_GE(H5Dread(d, t, mem, space, H5P_DEFAULT, bytes.data()), 0);
    // Compares every byte, including any padding inside the struct, which is why want starts out
    // value-initialised.
    EXPECT_EQ(std::memcmp(bytes.data(), &want, sizeof want), 0);
    H5Sclose(mem);
    H5Sclose(space);
    H5Tclose(t);
    H5Dclose(d);
    H5Fclose(file);
}

} // namespace
