// The steady program's run sequence: the worker routine KIRO and its steps.
#pragma once

// The worker thread's routine of the steady program.
void KIRO();
