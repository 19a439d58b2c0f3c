/*
 * Parses two public version texts into fixed-width type and value strings and orders them. Each
 * section lands in its own place in those strings, most significant first, so plain strncmp gives
 * the order. VER_Parse accepts a series letter, four characters and then optional P, L and C
 * sections in that order; VER_Compare settles its special cases before and after parsing.
 */
#include "package/version_compare.h"

#include <cstring>

#include "base/log.h"
#include "base/text.h"

namespace {

// The parser never looks past this position.
constexpr size_t kLastPosition = 16;

// Different letters may share a digit, as B and R do, and then rank as the same series.
char SeriesDigit(char letter) {
  switch (letter) {
    case 'A': return '1';
    case 'B': return '4';
    case 'C': return '3';
    case 'D': return '0';
    case 'E': return '5';
    case 'F': return '5';
    case 'R': return '4';
    case 'T': return '2';
    default: return '\0';
  }
}

// The text as positions 0..16; positions at or past its end read as NUL.
class Positions {
 public:
  explicit Positions(const char* text) : text_(text), len_(strnlen(text, kLastPosition + 1)) {}
  char operator[](size_t i) const { return i < len_ ? text_[i] : '\0'; }

 private:
  const char* text_;
  size_t len_;
};

// The longest form starts its C section at j = 12, so the last read is at position 16.
void TakeCSection(const Positions& p, size_t j, ParsedVersion* out) {
  for (size_t i = 0; i < 3; ++i) out->Type[2 + i] = p[j + i];
  out->Value[7] = p[j + 3];
  out->Value[8] = p[j + 4];
}

// The end of an L section at position k: the end of the text or a C section that does
// not set C.
int FinishL(const Positions& p, size_t k, ParsedVersion* out) {
  if (p[k] == '\0') return 1;
  if (p[k] == 'C') {
    TakeCSection(p, k + 1, out);
    return 1;
  }
  return 0;
}

}  // namespace

// "A0102P03L04C00105" gives Type "01001" and Value "102030405", with C untouched because the C
// section follows an L section. "A0102C00105" gives Value "102000005" and sets C to 1.
int VER_Parse(const char* text, ParsedVersion* out) {
  memcpy(out->Type, "00000", 6);
  memcpy(out->Value, "000000000", 10);
  const Positions p(text);
  const char digit = SeriesDigit(p[0]);
  if (digit == '\0') return 0;
  out->Value[0] = digit;
  out->Type[0] = p[1];
  out->Type[1] = p[2];
  out->Value[1] = p[3];
  out->Value[2] = p[4];
  switch (p[5]) {
    case '\0':
      return 1;
    case 'C':
      TakeCSection(p, 6, out);
      out->C = 1;
      return 1;
    case 'P':
      out->Value[3] = p[6];
      out->Value[4] = p[7];
      switch (p[8]) {
        case '\0':
          return 1;
        case 'C':
          TakeCSection(p, 9, out);
          out->C = 1;
          return 1;
        case 'L':
          out->Value[5] = p[9];
          out->Value[6] = p[10];
          return FinishL(p, 11, out);
        default:
          return 0;
      }
    case 'L':
      out->Value[5] = p[6];
      out->Value[6] = p[7];
      return FinishL(p, 8, out);
    default:
      return 0;
  }
}

int VER_Compare(const char* package, const char* installed) {
  if (package == nullptr || installed == nullptr) return -1;
  const size_t plen = strlen(package);
  const size_t ilen = strlen(installed);
  // Tested before parsing, so a final T wins even when the other text is invalid.
  if ((plen > 0 && package[plen - 1] == 'T') || (ilen > 0 && installed[ilen - 1] == 'T')) return 1;
  // Zeroed because VER_Parse sets C only to 1 and does not clear it.
  ParsedVersion pkg{};
  ParsedVersion inst{};
  if (VER_Parse(package, &pkg) == 0) {
    UPDATE_LOG("Invalid img version %s\n", FUNC_Printable(package).Text);
    return 0;
  }
  if (VER_Parse(installed, &inst) == 0) {
    UPDATE_LOG("Invalid board version %s\n", FUNC_Printable(installed).Text);
    return 0;
  }
  UPDATE_LOG("Image version %s (Type %s, Value %s, C %d), Board version %s (Type %s, Value %s, C %d)\n",
             FUNC_Printable(package).Text, pkg.Type, pkg.Value, pkg.C, FUNC_Printable(installed).Text, inst.Type,
             inst.Value, inst.C);
  // An installed C section that the package lacks is left out of the comparison.
  size_t type_len = 5;
  size_t value_len = 9;
  // Installed "A0102P03C00105" against package "A0102P03" compares "01" with "01" and "1020300"
  // with "1020300", giving 0. In full, the types "01000" and "01001" would differ and give -1.
  if (inst.C == 1 && pkg.C == 0) {
    type_len = 2;
    value_len = 7;
  }
  if (strncmp(pkg.Type, inst.Type, type_len) != 0) return -1;
  int order = strncmp(pkg.Value, inst.Value, value_len);
  return order > 0 ? 1 : (order < 0 ? -1 : 0);
}
