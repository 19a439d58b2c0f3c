// The sub-image entries an update will read: the verification pass digests them and the
// entry check holds them against the package file before anything is written.
#pragma once

#include <cstdint>

#include "package/package_reader.h"

// Most positions one update can use: six component steps, three slave steps, the
// packaged tool and the customization archive.
constexpr int MAX_USED_ENTRIES = 11;

// The table positions an update of update_type reads, each once, into indices (room for
// MAX_USED_ENTRIES): the entry of every component and slave step its passes select, the
// customization archive when a pass loads it, and the packaged tool when a first-stage
// run hands over to it (the second stage then writes the same components). Only present
// entries count (in the table, length not 0): an absent one is read by nobody; the pass
// whose step needs it fails on its own. Returns the number of positions stored.
int UPDATE_UsedEntries(uint32_t update_type, const SubImageTable* table, int* indices);

// Whether the package carries every sub-image that the passes of update_type write:
// the entry of each component and slave step they run must be in the table with a
// length, as the component driver and the slave stage require before they write (the
// web plug-in and the configuration excepted: the driver skips them when absent). Lets a
// run refuse up front what its installation would refuse: a verify-only run, and a boot
// loader run before it refreshes the boot environment. Returns 0, or -1 after logging
// "sub image N is not in the package (...)" for the first absent one.
int UPDATE_CheckSelectedEntries(uint32_t update_type, const SubImageTable* table);


// Whether every image the passes of update_type write fits its target, asked of the
// devices before anything is erased (flash/flash_room.h): one line is logged for each
// image that does not fit. A run that hands over to a packaged tool is not asked (the
// tool asks for its own run). Returns 0, or -1 when an image whose failed write ends its
// pass does not fit (the web plug-in and the configuration are only reported: their
// failed writes let the pass go on).
// With show_plan (a verify-only run), one line a step is logged first: "plan: kernel,
// entry 3, 1500007 bytes -> /dev/mtd4, room 17694720 bytes in 135 good blocks, 16194713
// left." (the room "by the layout" where the device cannot be asked).
int UPDATE_CheckSelectedFit(uint32_t update_type, const SubImageTable* table, int show_plan);
