#pragma once

#include "brackenwold/trainable_parameter.h"
