// Unlocking NOR flash after an update.
#pragma once

// On a board whose profile has NOR storage, unlocks all of "/dev/mtd0" and logs the
// outcome; elsewhere does nothing. Never changes the session's result.
void UPDATE_UnlockNorFlash();
// Same for another device path (tests).
void UPDATE_UnlockNorFlashAt(const char* path);
