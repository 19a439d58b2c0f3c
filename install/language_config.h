// Language configuration: the device's default and supported user-interface languages,
// read from its capability file and put into its configuration store again.
#pragma once

#include "base/paths.h"

#include <cstddef>
#include <cstdint>

constexpr const char* DEVCAP_PATH = PATH_DEVCAP;
constexpr const char* LANGUAGE_CFGINFO_PATH = PATH_CFGINFO;
constexpr uint8_t LANGUAGE_NONE = 255;
constexpr unsigned LANGUAGE_LIMIT = 128;  // ids 128 and above are never supported

// Reads the language set (four words, word 0 first) and the default language from
// /var/devcap/devcap.xml. Returns 0 with both outputs filled, or -1 (logged, outputs
// untouched) when the file is missing, unreadable, not XML, holds neither value, or its
// default is not a supported id below 128.
int UPDATE_ReadLanguageCaps(uint32_t set[4], uint8_t* default_language);
// Same from another file (tests).
int UPDATE_ReadLanguageCapsFrom(const char* path, uint32_t set[4], uint8_t* default_language);

// Reads the capabilities, writes /tmp/cfginfo.txt, loads it as configuration
// information and removes it. Failures are logged; the caller goes on.
void UPDATE_LoadLanguage();

// Code of a language id ("EN" for 1), or nullptr for an id without a code.
const char* UPDATE_LanguageCode(uint32_t id);

// Parses the SupportLanguage value: up to four unsigned 32-bit decimal numbers split
// at ",", word 0 first; missing or empty pieces are 0, pieces after the fourth are
// ignored. Returns 0, or -1 (set untouched) when one of the first four pieces is not a
// decimal number below 2^32.
int UPDATE_ParseLanguageSet(const char* text, uint32_t set[4]);

// Parses the CurLanguage text as an unsigned 32-bit decimal number and keeps its low 8
// bits. Returns 0, or -1 (*default_language untouched) for anything else.
int UPDATE_ParseDefaultLanguage(const char* text, uint8_t* default_language);

// Writes the configuration information text for a default and set into out (capacity
// size), each line ending in "\r\n". Returns its length, or -1 when it does not fit.
int UPDATE_FormatLanguageCfg(uint8_t default_language, const uint32_t set[4], char* out, size_t size);
