#pragma once

#include "brackenwold/curiosity_internal.h"
#include "training/batchers/batch_rows.h"
