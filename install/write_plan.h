// The write plan of a run: every step its passes take, with the entry it writes, the
// target it writes it to and the digest the write is read back against. Made from the
// table before the verification pass (which digests the plan's entries), checked before
// the boot environment is touched or anything erased, then walked by the passes: a run
// that cannot finish ends before it starts.
#pragma once

#include <cstdint>

#include "board/board_profile.h"
#include "flash/flash_room.h"
#include "package/package_reader.h"
#include "package/verify_pass.h"

// Most positions one update can use: six component steps, three slave steps, the
// packaged tool and the customization archive.
constexpr int MAX_USED_ENTRIES = 11;
constexpr int MAX_PLAN_STEPS = 9;

struct PlanStep {
  uint32_t Bits;   // pass bits that run the step
  SlotId Slot;
  const char* What;            // "kernel", "slave program", ...
  int Index;                   // table position
  const SubImageEntry* Entry;  // in the table with a length and a device; else nullptr
  bool PastTable;              // absent because the table (or the device) ends before it
  const char* Device;
  uint32_t RowSize;            // the layout row's size: the writer's bound
  FitTarget Target;
  const char* Writer;          // the program that writes it, or nullptr (this tool, or nothing)
  bool EndsPass;               // a failed write ends the pass
  const RegionDigest* Digest;  // set once the package is digested
};

// An entry the run copies out of the package (the packaged tool, the customization
// archive): its position, and the entry when a pass uses it.
struct PlanCopy {
  int Index;
  const SubImageEntry* Entry;
  const RegionDigest* Digest;
};

struct WritePlan {
  uint32_t UpdateType;
  const SubImageTable* Table;
  bool HandsOver;  // the first stage hands over to the packaged tool, which plans its own run
  PlanCopy Tool;
  PlanCopy Custom;
  int StepCount;
  PlanStep Steps[MAX_PLAN_STEPS];  // in the component driver's order, then the slave stage's
};

// Makes the plan of update_type on the selected board from table (which must outlive
// it). Without a selected board the plan is empty.
void UPDATE_MakeWritePlan(uint32_t update_type, const SubImageTable* table, WritePlan* plan);

// The step the plan holds for slot, or nullptr when no pass of the run takes it.
const PlanStep* UPDATE_PlanStepFor(const WritePlan& plan, SlotId slot);

// The table positions the run reads, each once, into indices (room for
// MAX_USED_ENTRIES): the entry of every step, the customization archive when a pass loads
// it, and the packaged tool when the run hands over to it (the second stage then writes
// the same components). Only present entries count. Returns the number stored.
int UPDATE_PlanEntries(const WritePlan& plan, int* indices);

// Gives every step and copy its region digest from the verification pass.
void UPDATE_AttachDigests(WritePlan* plan, const PackageDigests* digests);

// Whether the package carries every sub-image the run writes: each step whose failed
// write ends its pass must find its entry (the web plug-in and the configuration are
// skipped when absent). Returns 0, or -1 after logging "sub image N is not in the
// package (...)" for the first absent one.
int UPDATE_CheckPlanEntries(const WritePlan& plan);

// The bytes the run's passes copy into /tmp before their first write: the tool the
// erase runs (tool_copy_bytes, UPDATE_ToolCopyBytes) and the customization archive. 0
// for a run that hands over.
uint64_t UPDATE_PlanTmpBytes(const WritePlan& plan, uint64_t tool_copy_bytes);

// Whether every step can succeed, asked before anything is erased: each image fits its
// target (flash/flash_room.h), the program that writes it can run, and /tmp has room
// for what the passes copy there. One line is logged for each reason ("kernel image
// 18874368 bytes does not fit /dev/mtd4: 17694720 bytes in 135 good blocks."). A run
// that hands over is not asked (the packaged tool asks for its own run). Returns 0, or -1
// when a step whose failed write ends its pass cannot succeed or /tmp is short (the web
// plug-in and the configuration are only reported: their failed writes let the pass go
// on).
// With show_plan (a verify-only run), one line a step is logged first: "plan: kernel,
// entry 3, 1500007 bytes -> /dev/mtd4, room 17694720 bytes in 135 good blocks, 16121856
// left." (the room "by the layout" where the device cannot be asked).
int UPDATE_CheckPlan(const WritePlan& plan, int show_plan);
