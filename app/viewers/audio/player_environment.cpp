/*
 * Unsets each proxy variable in both lower and upper case.
 */
#include "app/viewers/audio/player_environment.h"

#include <QtGlobal>

void keepPlayerOffProxies()
{
    for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
}
