
#include "structures/gate_operation.hpp"

#include "structures/rule_variables.hpp"

// One opening per gate group at the table's first argument.
void R_TABLE_GET(JobControl& job, Real input, Span1<Real> OUT, int table_var) {
    TableArgs a;
    a.x1 = input;
    a.table = table_var;
    const long n = OUT.extent() == Span1<Real>::UNKNOWN ? 1 : OUT.extent();
    R_TABLE_GET(job, a, OUT, int(n));
}
