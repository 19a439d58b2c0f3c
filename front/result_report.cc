#include "front/result_report.h"

#include "board/board_profile.h"
#include "base/log.h"

namespace {

struct ReportName {
  unsigned bit;
  const char* name;
};

const ReportName kReportNames[] = {
    {COMP_UIMAGE, "uImage"},           {COMP_PROGRAM, "program"},
    {COMP_UBOOT, "uboot"},             {COMP_CONFIG, "config"},
    {COMP_BOOTLOGO, "bootlogo"},       {COMP_ACTIVEX, "activex"},
    {COMP_OEM, "oem"},                 {COMP_SLAVE_UBOOT, "slave_uboot"},
    {COMP_SLAVE_KERNEL, "slave_kernel"}, {COMP_SLAVE_PROGRAM, "slave_program"},
};

// Bits 0..10 are reported; COMP_TVCONFIG (bit 11) lies outside.
constexpr unsigned REPORT_LAST_BIT = 0x400;

}  // namespace

const char* UPDATE_ComponentReportName(unsigned bit) {
  for (const ReportName& entry : kReportNames) {
    if (entry.bit == bit) return entry.name;
  }
  return nullptr;
}

void UPDATE_ReportResult(const UpdateRequest* request) {
  const unsigned type = request->UpdateType;
  if ((type & COMP_HANDOVER) != 0) return;
  const BoardProfile* profile = UPDATE_CurrentProfile();
  const unsigned mask = profile != nullptr ? profile->ComponentMask : 0;
  if ((type & COMP_ALL) == (mask & COMP_ALL)) {
    UPDATE_LOG("update all success!");
    return;
  }
  for (unsigned bit = 1; bit <= REPORT_LAST_BIT; bit <<= 1) {
    if ((type & bit) == 0) continue;
    const char* name = UPDATE_ComponentReportName(bit);
    if (name != nullptr) UPDATE_LOG("update %s success!\n", name);
  }
}
