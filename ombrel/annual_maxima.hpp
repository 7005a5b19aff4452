// The annual maxima: the yearly maximum stages and flows of OUT.AMX, ranked, listed with their
// exceedance probabilities and stored as probability curves in a second Tov file.
#pragma once

namespace ombrel {

void ANNUAL_MAXIMUM(bool tables);

} // namespace ombrel
