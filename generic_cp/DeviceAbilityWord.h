#ifndef QND_GENERIC_CP_DEVICEABILITYWORD_H
#define QND_GENERIC_CP_DEVICEABILITYWORD_H

#include "generic_cp/QuendaliDevice.h"

// The ability word: the 32-bit summary of a QuendaliDevice's capability flags that the
// capability cache keeps per device. Each flag has its bit; the maker's-TV flag has two (3 and
// 4), set together and read back as set only when both are.

namespace lontavo {
namespace devicelistmanager {

/// The bits of the ability word that only capability answers set: search capabilities and the
/// six Sink protocol values.
constexpr unsigned long kAnswerAbilityBits = 0x4 | 0x400 | 0x800 | 0x1000 | 0x2000 | 0x4000 |
                                             0x8000;

/// The ability word of a record's flags.
unsigned long AbilityWordOf(const QuendaliDevice& device);
/// Sets each capability flag of the record from its bits (0 or 1).
void SetAbilityFlags(QuendaliDevice& device, unsigned long word);
/// Copies every capability flag, and the local-device flag, from `from`.
void CopyCapabilityFlags(QuendaliDevice& to, const QuendaliDevice& from);

}  // namespace devicelistmanager
}  // namespace lontavo

#endif
