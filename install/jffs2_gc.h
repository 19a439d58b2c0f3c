// Stopping the JFFS2 garbage collectors before partitions are rewritten.
#pragma once

// Number of lines of "/proc/mtd" that begin with "mtd"; 0 (with "Failed to open %s\n")
// when the file cannot be opened.
int UPDATE_CountMtd();
// Same on another listing (tests).
int UPDATE_CountMtdAt(const char* path);

// Runs "killall -9 jffs2_gcd_mtd%d" for every MTD device 0..n-1, each logged first.
void UPDATE_StopJffs2Gc();
