#pragma once

#include "brackenwold/engine_matrix.h"
