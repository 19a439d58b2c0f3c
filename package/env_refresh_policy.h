// Whether a boot loader update must refresh the boot environment, by the package's version.
#pragma once

// 1 when a boot loader update from a package with this public version text must refresh
// the boot environment (major value below 05), else 0.
int UPDATE_NeedEnvRefresh(const char* package_pub);
