// The records that say how an update was started.
#pragma once

#include "package/update_request.h"

// Mask written in place of every password; it does not depend on the password.
constexpr const char* PASSWORD_MASK = "********";

// Joins argv[0..argc-1], each followed by a space, into text (size bytes, cut when
// longer). The value of "-password"/"-p" is replaced by PASSWORD_MASK and the password
// in the user information of the "-mycloud" value is masked, with options and values
// paired as the parser pairs them.
void UPDATE_JoinStartArgs(int argc, char** argv, char* text, unsigned long size);

// Copies url into out (size bytes, cut when longer) with the password of its user
// information ("scheme://user:password@host/...") replaced by PASSWORD_MASK.
void UPDATE_MaskUrlPassword(const char* url, char* out, unsigned long size);

// Logs "Start update process: ..." (record and console) with the joined arguments, then
// records the request's transfer fields with the password masked.
void UPDATE_LogStart(int argc, char** argv, const UpdateRequest* request);
