// Hand-over of a command line to the newer tool carried in the package.
#pragma once

#include "front/update_request.h"

// Run by the entry when the parser found unrecognised words. Returns the packaged
// tool's status, or a failure code.
int UPDATE_HandOver(UpdateRequest* request, const char* extra);
