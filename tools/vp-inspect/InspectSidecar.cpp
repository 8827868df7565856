#include "Inspect.h"

#include <cstdio>

int inspectSidecar(const QStringList &)
{
    std::fprintf(stderr, "vp-inspect: not available yet\n");
    return 1;
}
