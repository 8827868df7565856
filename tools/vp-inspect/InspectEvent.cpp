#include "Inspect.h"

#include <cstdio>

int inspectEvent(const QStringList &)
{
    std::fprintf(stderr, "vp-inspect: not available yet\n");
    return 1;
}
