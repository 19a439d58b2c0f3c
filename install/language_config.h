// Language configuration: the device's default and supported user-interface languages,
// read from its capability file and put into its configuration store again.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Converts each number as the standard unsigned conversion does on a 32-bit device:
// leading blanks, an optional sign, decimal digits up to the first other character
// ("3abc" gives 3), no digits gives 0; a value above 4294967295 gives 4294967295.

// Parses the SupportLanguage value into set: the first four pieces split at ",", word 0
// first; missing pieces are 0, pieces after the fourth are ignored. Returns 0, or 1 when
// a number was above 4294967295.
int UPDATE_ParseLanguageSet(const char* text, uint32_t set[4]);

// Parses the CurLanguage text and keeps the low 8 bits of the number. Returns 0, or 1
// when the number was above 4294967295 (the default is then 255: none).
int UPDATE_ParseDefaultLanguage(const char* text, uint8_t* default_language);

// Writes the configuration information text for a default and set into out (capacity
// size), each line ending in "\r\n". Returns its length, or -1 when it does not fit.
int UPDATE_FormatLanguageCfg(uint8_t default_language, const uint32_t set[4], char* out, size_t size);
