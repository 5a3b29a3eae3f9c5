#pragma once

#include "brackenwold/engine_context.h"
