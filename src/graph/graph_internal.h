#pragma once

#include "brackenwold/graph_internal.h"
