#pragma once

#include "CTimeTask.h"

// The receiver names the task interface CPPTimeTask; it is the same interface.
using CPPTimeTask = CTimeTask;
