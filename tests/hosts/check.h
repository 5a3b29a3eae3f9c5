#pragma once

#include <stdio.h>
#include <stdlib.h>

/* Ends the program when `condition` does not hold. */
#define CHECK(condition)   \
    ((condition) ? (void)0 \
                 : (fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition), exit(EXIT_FAILURE)))
