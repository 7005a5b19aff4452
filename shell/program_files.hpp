// The files of the programs: the kinds they read and write, and the line that says why one
// could not be created.
//
// The kinds are told apart by what each file carries at its
// start: the HDF5 signature, the identification words of the property-table and Tov files, the
// header of the steady results file, and for the model's text files the version line and the
// layout of the lines after it. A program checks its inputs with it before it reads a field,
// so that a file given in the place of another is named as what it is, instead of a count or a
// field read from the wrong file being reported.
#pragma once

#include <string>
#include <string_view>

enum class FileKind {
    Unknown,        // none of the kinds below (or a file that cannot be read)
    RunInput,       // the steady program's run input file (.g01): geometry and flows
    Geometry,       // the geometry file of an unsteady model (.x01): geometry and table settings
    FlowData,       // the flow data of an unsteady model (.u01)
    PropertyTables, // the property-table file fendle writes (.c01)
    SteadyResults,  // the steady results file (.O01)
    Hdf5,           // any HDF5 file (the results files .P01.SN.HDF5, .p01.HDF5)
    Tov,            // a Tov time-series file (.tov)
};

// The kind of the file at `path`, from its first bytes.
FileKind identify_file(const std::string& path);

// The kind's name for a user ("a flow data file (.u01)"); with `extension` false without the
// extension ("a flow data file").
std::string file_kind_name(FileKind kind, bool extension = true);

// Empty when the file at `path` may be read as `expected`: it is of that kind, or of no kind
// known here (the reader then reports what it finds). Otherwise the message that names the
// file, what it is and what `program` reads ("prismatic.u01 is a flow data file; steady reads a
// run input file (.g01)"). A property-table file is read as binary words: a file without its
// identification words is refused whatever it is.
std::string wrong_file_kind(const std::string& path, FileKind expected, std::string_view program);

// A model's text file holds its fields in fixed columns, where a tab counts as one column and
// is read as a blank: a line typed with tabs between its values reads other values than the
// ones its writer saw ("1000.0<tab>1" is 1000.01). A run whose input holds a tab says so once,
// on a warning line naming the first such line and column and how many lines hold one.
void warn_of_tabs(const std::string& path);

// The line that says why `file` could not be created or written: the full name of its folder
// and the system's reason for `status`, a status of rt::open_unit ("Unsteady_CRASHED cannot be
// created in the folder /home/u/run: Read-only file system").
std::string cannot_create_line(const std::string& file, int status);

// The line an unsteady start that failed before its first step writes into its crash marker when
// no earlier run had left one: the files of the run before it (its message and scratch files) are
// as that run left them, and the results writer may still store them.
inline constexpr std::string_view FAILED_START_MARK =
    "The start of unsteady failed before its first step; the files of the run before it are as "
    "that run left them.";

// Which run a directory's scratch files hold. unsteady writes it after the plan's short
// identifier in the second record of scratch.023 (whose reader takes the identifier's first
// characters only): the extension of the run's results ("p01", which ombrel is given as its
// second argument) and the name of the run's property-table file without its folders.
inline constexpr std::size_t RUN_IDENTITY_COLUMN = 513; // after the 511-character identifier
struct RunIdentity {
    std::string results_extension; // "p01"
    std::string table_file;        // "proj.c01"
};
// The text that follows the identifier (from RUN_IDENTITY_COLUMN): "p01 proj.c01".
std::string run_identity_text(const RunIdentity& run);
// The identity a second record of scratch.023 holds; false for a record without one (written by
// an older build, or by a test), which says nothing about its run.
bool read_run_identity(std::string_view record, RunIdentity& run);
// The last component of a path ("runs/proj.c01" gives "proj.c01").
std::string_view file_name_of(std::string_view path);
