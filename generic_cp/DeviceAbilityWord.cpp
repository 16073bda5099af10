/*
 * Converts between the int flags of a QuendaliDevice and one word of bits. Packing, unpacking and
 * copying all loop over the table kFlagBits, so a flag added there is handled by all three.
 */
#include "generic_cp/DeviceAbilityWord.h"

namespace lontavo {
namespace devicelistmanager {

namespace {

struct FlagBits {
    int QuendaliDevice::*flag;
    unsigned long bits;
};

// Bits 2 and 10 to 15 must stay in step with kAnswerAbilityBits, and DeviceListCache sets bits 10
// to 15 by position.
const FlagBits kFlagBits[] = {
    {&QuendaliDevice::isZoomable, 1ul << 0},
    {&QuendaliDevice::isRotatable, 1ul << 1},
    {&QuendaliDevice::isSearchable, 1ul << 2},
    {&QuendaliDevice::isCorvaneTV, (1ul << 3) | (1ul << 4)},
    {&QuendaliDevice::isWebURLPlayable, 1ul << 5},
    {&QuendaliDevice::isMovable, 1ul << 6},
    {&QuendaliDevice::isSeekable, 1ul << 7},
    {&QuendaliDevice::isNavigateInPause, 1ul << 8},
    {&QuendaliDevice::isSlideshowSupport, 1ul << 9},
    {&QuendaliDevice::isSupportImage, 1ul << 10},
    {&QuendaliDevice::isSupportAudio, 1ul << 11},
    {&QuendaliDevice::isSupportVideo, 1ul << 12},
    {&QuendaliDevice::isSupportImagePlayList, 1ul << 13},
    {&QuendaliDevice::isSupportAudioPlayList, 1ul << 14},
    {&QuendaliDevice::isSupportVideoPlayList, 1ul << 15},
    {&QuendaliDevice::isZNPImageZoomable, 1ul << 16},
    {&QuendaliDevice::isZNPSlideShowSupport, 1ul << 17},
    {&QuendaliDevice::isSeekOnPaused, 1ul << 18},
    {&QuendaliDevice::isRiderUvorAzova, 1ul << 19},
};

}  // namespace

unsigned long AbilityWordOf(const QuendaliDevice& device) {
    unsigned long word = 0;
    // isZoomable and isCorvaneTV together give 0x1 | 0x18 = 0x19.
    for (const FlagBits& entry : kFlagBits)
        if (device.*entry.flag) word |= entry.bits;
    return word;
}

// Overwrites every flag in the table, so a missing bit clears its flag. The word 0x9 sets
// isZoomable but leaves isCorvaneTV at 0, because bit 4 is absent.
void SetAbilityFlags(QuendaliDevice& device, unsigned long word) {
    for (const FlagBits& entry : kFlagBits)
        device.*entry.flag = (word & entry.bits) == entry.bits ? 1 : 0;
}

void CopyCapabilityFlags(QuendaliDevice& to, const QuendaliDevice& from) {
    for (const FlagBits& entry : kFlagBits) to.*entry.flag = from.*entry.flag;
    // This flag has no bit in the word, so the loop does not reach it.
    to.isLocalDevice = from.isLocalDevice;
}

}  // namespace devicelistmanager
}  // namespace lontavo
