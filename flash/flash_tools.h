// The flash applets of the multi-call executable. Each returns the process exit status.
#pragma once

int flashcp_main(int argc, char** argv);
int flash_eraseall_main(int argc, char** argv);
