/*
 * Hands out identities unique across the process, starting at one.
 */
#include "viewer/media/ICameraPlayer.h"

#include <atomic>

uint64_t ICameraPlayer::makeItemIdentity()
{
    static std::atomic<uint64_t> next{1};
    return next++;
}
