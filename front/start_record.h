// The records that say how an update was started.
#pragma once

#include "package/update_request.h"

// Mask written in place of every password; it does not depend on the password.
constexpr const char* PASSWORD_MASK = "********";

// Joins argv[0..argc-1], each followed by a space, into text (size bytes, cut when
// longer). The value of "-password"/"-p" is replaced by PASSWORD_MASK and the user
// information of the "-mycloud" value is masked, with options and values
// paired as the parser pairs them.
void UPDATE_JoinStartArgs(int argc, char** argv, char* text, unsigned long size);

// Copies url into out (size bytes, cut when longer) with the whole user information of
// its authority ("scheme://user:password@host/...", "scheme://token@host/...") replaced
// by PASSWORD_MASK, also when a secret holds "?", "#" or "/" unencoded.
void UPDATE_MaskUrlUserInfo(const char* url, char* out, unsigned long size);

// Logs "Start update process: ..." (record and console) with the joined arguments, then
// records the request's transfer fields with the password masked.
void UPDATE_LogStart(int argc, char** argv, const UpdateRequest* request);
