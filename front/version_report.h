// The console report of the installed versions and of the tool's own version.
#pragma once

constexpr const char* UPDATE_TOOL_VERSION = "v2.01";

// Console-only report of kind 0 (inner version), 1, 20 or any other (tool version).
void UPDATE_PrintVersion(int kind);
