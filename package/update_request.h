// The per-run request built by the command-line parser and read by every later stage.
#pragma once

#include <cstdint>

// Bits of UpdateRequest::UpdateType.
enum ComponentId : uint16_t {
  COMP_UIMAGE = 0x001,
  COMP_PROGRAM = 0x002,
  COMP_UBOOT = 0x004,
  COMP_CONFIG = 0x008,
  COMP_BOOTLOGO = 0x010,
  COMP_ACTIVEX = 0x020,
  COMP_HANDOVER = 0x040,  // not a component: the run may hand over to the packaged tool
  COMP_OEM = 0x080,
  COMP_SLAVE_UBOOT = 0x100,
  COMP_SLAVE_KERNEL = 0x200,
  COMP_SLAVE_PROGRAM = 0x400,
  COMP_TVCONFIG = 0x800,
  COMP_ALL = 0x8a3,
};

// Values of UpdateRequest::TransType.
enum TransferType : uint16_t {
  TRANS_TFTP = 0,
  TRANS_FTP = 1,
  TRANS_WEB = 2,
  TRANS_LOCAL = 3,
  TRANS_TFTP_ALT = 4,
  TRANS_CLOUD = 5,
};

// Values of UpdateRequest::InfoType.
enum InfoKind : uint16_t {
  INFO_INNER_VERSION = 0,
  INFO_VERSION = 20,
  INFO_USAGE = 30,
};

struct UpdateRequest {
  uint16_t UpdateType;
  uint16_t InfoType;
  uint16_t TransType;
  uint16_t ForceFlag;
  uint16_t RebootFlag;
  uint16_t PathFlag;
  uint16_t CheckFlag;
  uint16_t FixFlag;
  uint16_t FixValue;
  char Remote[32];
  char User[32];
  char Password[32];
  char Path[512];
  char CloudUrl[256];
};

// Size of the buffer that collects unrecognised words (each followed by a space).
constexpr int EXTRA_ARGS_SIZE = 512;
