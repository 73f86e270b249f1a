/*
 * Defines the shared playback-box pointer, which starts out null.
 */
#include "render/playback_box.h"

playback_box* g_poPlaybackBox = nullptr;
