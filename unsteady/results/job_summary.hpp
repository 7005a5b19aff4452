// The job summary of an unsteady run: the table "Unsteady Flow Control Parameters" at the head
// of the message file.
#pragma once

void WRJOB();
