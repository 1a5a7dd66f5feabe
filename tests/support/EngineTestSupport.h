// Driving the encoder engine from tests: its main-thread side, and the
// process's open files and threads for leak checks.
#pragma once

#include "encoder/FFEncoder.h"

// Runs the main-thread side of an engine until its worker ended or the time
// is up: pumps the invoker, and once the worker ended delivers its last
// events. Returns true when the worker ended.
bool PumpUntilIdle(TFFEncoder &enc, TQueueInvoker &inv, int timeoutMs);
// Pumps the invoker for the given time.
void PumpFor(TQueueInvoker &inv, int ms);

// Number of open file descriptors and of threads of this process.
int OpenFdCount();
int ThreadCount();
