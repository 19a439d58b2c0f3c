// The multi-call entry: applet table and the update entry.
#pragma once

using AppletHandler = int (*)(int argc, char** argv);

// First applet whose name equals name ("update", "flashcp", "flash_eraseall"), or nullptr.
AppletHandler UPDATE_FindApplet(const char* name);

// The update entry; its result is the process exit status.
int UPDATE_Main(int argc, char** argv);
