// What a successful session says it installed.
#pragma once

#include "package/update_request.h"

// Report name of a single component bit ("uImage", "slave_uboot", ...), or nullptr for
// bits without one.
const char* UPDATE_ComponentReportName(unsigned bit);

// Nothing for a run that may hand over; "update all success!" when UpdateType covers
// exactly the profile's part of COMP_ALL; else "update %s success!\n" per component bit
// 0x001..0x400.
void UPDATE_ReportResult(const UpdateRequest* request);
