#include "app/AppResources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must stand outside any namespace.
static void registerAppResources()
{
    Q_INIT_RESOURCE(AppResources);
}

void initAppResources()
{
    static const bool once = (registerAppResources(), true);
    Q_UNUSED(once);
}
