#ifndef QND_JNI_TYPETRANSLATER_H
#define QND_JNI_TYPETRANSLATER_H

#include <cstdint>

namespace Quendali {

/// The Java side's device type codes (1 renderer for images, 2 media server, 3 server that
/// accepts CreateObject, 4 renderer for audio or video, 5 TV, 6 CE device or printer,
/// 7 file-transfer server, 8 sync server, 9 remote-control receiver, 10 personal device,
/// 11 media printer, 255 all) and their device type masks, and the device type URNs of a mask
/// for search targets. Tables built in, read without a lock.
class TypeTranslater {
  public:
    /// A new[] copy of the URN of the `index`-th row (from 0, in table order) whose mask equals
    /// `mask` exactly (the caller deletes it with delete[]); null when there is none.
    static char* transDeviceTypeToStr(unsigned long mask, int index);
    /// The mask of a Java code; 0 for a code outside the table.
    static uint32_t maskOfJavaType(int javaType);
    /// The Java code of a mask: the first rule that holds, in the order of the codes 1, 3, 2,
    /// 4, 5, 6, 7, 8, 9, 10, 11, 255 (a mask holds a rule when all of the rule's bits are set),
    /// the rules of 1 and 3 only with `av`; 0 when none holds.
    static int javaTypeOfMask(uint32_t mask, bool av);
    /// True for the Java codes whose devices are converted with the AV flag (1 and 3).
    static bool isAvJavaType(int javaType);

    TypeTranslater() = delete;
};

}  // namespace Quendali

#endif
